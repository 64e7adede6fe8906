#pragma once

#include <string>
#include <string_view>

// Every text the platform layer shows to a user, in one place so tests compare exact text.
namespace msg {

inline constexpr std::string_view streamRead = "Stream read error";
inline constexpr std::string_view streamWrite = "Stream write error";
inline constexpr std::string_view bitmapNotValid = "Bitmap image is not valid";
inline constexpr std::string_view iconNotValid = "Icon image is not valid";
inline constexpr std::string_view metafileNotValid = "Metafile is not valid";
inline constexpr std::string_view outOfResources = "Out of system resources";
inline constexpr std::string_view outOfMemory = "Out of memory";
inline constexpr std::string_view invalidImageSize = "Invalid image size";
inline constexpr std::string_view invalidComponentRegistration = "Invalid component registration";

// Limits of our own, for files that no real picture comes near.
inline constexpr std::string_view bitmapTooLarge = "Bitmap image is too large";
inline constexpr std::string_view bitmapHeaderSize = "Bitmap image is not valid: unsupported header size";
inline constexpr std::string_view bitmapColorTable = "Bitmap image is not valid: more than 256 colors";
inline constexpr std::string_view iconDirectoryTruncated =
    "Icon image is not valid: the directory runs past the end of the file";
inline constexpr std::string_view iconNoImage = "Icon image is not valid: none of its images can be read";
inline constexpr std::string_view iconPngNotValid = "Icon image is not valid: its PNG image cannot be read";
inline constexpr std::string_view metafileTooLarge = "Metafile is too large to draw";
inline constexpr std::string_view metafileHeaderSize = "Metafile is not valid: size smaller than its header";
inline constexpr std::string_view metafileSizeUnknown =
    "Metafile is not valid: it has no placeable header and its records do not give its size";

inline std::string unknownExtension(std::string_view extension)
{
    return "Unknown picture file extension (." + std::string(extension) + ")";
}
inline std::string cannotOpenFile(std::string_view path) { return "Cannot open file " + std::string(path); }
inline std::string pictureFileTooLarge(std::string_view path)
{
    return "File " + std::string(path) + " is too large for a picture of its kind";
}
inline std::string cannotCreateFile(std::string_view path) { return "Cannot create file " + std::string(path); }
inline std::string cannotAssign(std::string_view source, std::string_view target)
{
    return "Cannot assign a " + std::string(source) + " to a " + std::string(target);
}

} // namespace msg
