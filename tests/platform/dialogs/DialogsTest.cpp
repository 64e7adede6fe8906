/*
 * Tests the file-dialog support: path helpers, parsing of '|'-separated filter strings, the
 * PicturePreview panel that reads a picture file while events keep running and shows its size,
 * PictureView's fitting rectangle, and the open and save picture dialogs built on QFileDialog.
 * Files are written into a QTemporaryDir. waitForPreview polls the event loop until the preview
 * stops being busy. whenDialogOpens queues a step that runs once Execute has opened the modal
 * dialog, so the test can inspect the dialog and close it.
 */
#include "platform/dialogs/DialogFilter.h"
#include "platform/dialogs/FilePath.h"
#include "platform/dialogs/PicturePreview.h"
#include "platform/dialogs/PictureView.h"
#include "platform/dialogs/TOpenPictureDialog.h"
#include "platform/dialogs/TSavePictureDialog.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TPicture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

// Everything up to and including the last '/' is kept; a path without a slash, or an empty path,
// gives an empty folder.
TEST(FilePath, ExtractFilePathKeepsEverythingUpToTheLastSlash)
{
    const struct {
        const char* path;
        const char* folder;
    } table[] = {
        {"/home/u/pictures/photo.bmp", "/home/u/pictures/"},
        {"/photo.bmp", "/"},
        {"photo.bmp", ""},
        {"/home/u/", "/home/u/"},
        {"", ""},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(ExtractFilePath(row.path), row.folder);
    }
}

// Only one trailing slash is removed, so "/a//" keeps "/a/"; the root "/" stays as it is.
TEST(FilePath, InitialDirLosesOneTrailingSlashExceptAtTheRoot)
{
    const struct {
        const char* given;
        const char* kept;
    } table[] = {
        {"/home/u/pictures/", "/home/u/pictures"},
        {"/home/u/pictures", "/home/u/pictures"},
        {"/", "/"},
        {"/a//", "/a/"},
        {"", ""},
    };
    TOpenDialog dialog(nullptr);
    for (const auto& row : table) {
        SCOPED_TRACE(row.given);
        dialog.SetInitialDir(row.given);
        EXPECT_EQ(dialog.InitialDir(), row.kept);
    }
}

TEST(DialogFilter, SplitsDescriptionsAndPatternLists)
{
    // Entries alternate description and pattern list, and each pattern list splits on ';'.
    const auto open = parseFilter("All (*.bmp;*.ico;*.emf;*.wmf)|*.bmp;*.ico;*.emf;*.wmf|Bitmaps (*.bmp)|*.bmp|"
                                  "Icons (*.ico)|*.ico|Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf");
    ASSERT_EQ(open.size(), 5u);
    EXPECT_EQ(open[0], (FilterEntry{"All (*.bmp;*.ico;*.emf;*.wmf)", {"*.bmp", "*.ico", "*.emf", "*.wmf"}}));
    EXPECT_EQ(open[4], (FilterEntry{"Metafiles (*.wmf)", {"*.wmf"}}));
    // The Qt form puts the patterns, separated by blanks, in parentheses after the description.
    EXPECT_EQ(qtNameFilter(open[0]), "All (*.bmp;*.ico;*.emf;*.wmf) (*.bmp *.ico *.emf *.wmf)");

    // Blanks around patterns are dropped and empty patterns skipped, so "*.a; *.b;" gives two. A
    // description with no pattern list after it, or an empty one, gets no patterns.
    const struct {
        const char* filter;
        std::vector<FilterEntry> entries;
    } table[] = {
        {"", {}},
        {"Text|*.txt", {{"Text", {"*.txt"}}}},
        {"Lonely", {{"Lonely", {}}}},
        {"Both|*.a; *.b;|Empty|", {{"Both", {"*.a", "*.b"}}, {"Empty", {}}}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.filter);
        EXPECT_EQ(parseFilter(row.filter), row.entries);
    }
    // An entry with no patterns matches everything as "*".
    EXPECT_EQ(qtNameFilter({"Lonely", {}}), "Lonely (*)");
}

namespace {

// Writes a bitmap file of that size and returns its path.
QString writeBitmap(const QTemporaryDir& dir, const char* name, int w, int h)
{
    TBitmap bitmap;
    bitmap.SetWidth(w);
    bitmap.SetHeight(h);
    const QString path = dir.filePath(name);
    // The bitmap is saved with only its size set.
    bitmap.SaveToFile(path.toStdString());
    return path;
}

QString writeBytes(const QTemporaryDir& dir, const char* name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // Bytes are written raw, so the file can hold anything, not only a valid picture.
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

void waitForPreview(const PicturePreview& preview)
{
    QElapsedTimer timer;
    timer.start();
    // Polls for up to 10 seconds, processing events in 10 ms slices; the expectation fails if the
    // preview is still busy afterwards.
    while (preview.busy() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(preview.busy());
}

// Runs step on the file dialog once it is open.
void whenDialogOpens(std::function<void(QFileDialog&)> step)
{
    // A zero-delay timer fires only once an event loop runs, here the modal loop that Execute
    // enters, so the active modal widget is then the file dialog. An ASSERT failure here returns
    // only from this lambda.
    QTimer::singleShot(0, [step] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        step(*dialog);
    });
}

} // namespace

// A large bitmap shows its own size from a reduced picture, and a selection that another
// overtakes before it is read never shows.
TEST(PicturePreview, ReadsLargeBitmapsInPartAndShowsOnlyTheLatestSelection)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString large = writeBitmap(dir, "large.bmp", 3000, 1500);
    const QString small = writeBitmap(dir, "small.bmp", 3, 2);
    PicturePreview preview;
    preview.showFile(large);
    waitForPreview(preview);
    // The label shows the file's own size. The picture kept is at most 1024 wide with the same 2:1
    // proportion, since width*1500 == height*3000.
    EXPECT_EQ(preview.labelText(), " (3000x1500)");
    ASSERT_NE(preview.picture(), nullptr);
    EXPECT_LE(preview.picture()->Width(), 1024);
    EXPECT_EQ(preview.picture()->Width() * 1500, preview.picture()->Height() * 3000);

    // Selecting large and then small at once resets the label to "Picture:" immediately, and it
    // ends on the small file's size.
    preview.showFile(large);
    preview.showFile(small);
    EXPECT_EQ(preview.labelText(), "Picture:");
    waitForPreview(preview);
    EXPECT_EQ(preview.labelText(), " (3x2)");
    // Nothing that was still under way replaces it later.
    QElapsedTimer later;
    // Waiting another 100 ms shows that the overtaken read of the large file does not replace the
    // label.
    later.start();
    while (later.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(preview.labelText(), " (3x2)");
}

TEST(PicturePreview, ShowsSizeAndEnablesPreviewOnlyForFilesThatLoad)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PicturePreview preview;
    // Only a readable bitmap with a .bmp extension, in either case, shows its size and enables
    // preview. A valid bitmap named .jpg, bad or truncated contents, a missing file, a folder and
    // an empty path all leave "Picture:" and no picture.
    const struct {
        const char* name;
        QString path;
        QString label;
        bool enabled;
    } table[] = {
        {"bitmap", writeBitmap(dir, "small.bmp", 3, 2), " (3x2)", true},
        {"capital extension", writeBitmap(dir, "LARGE.BMP", 240, 180), " (240x180)", true},
        {"jpeg name", writeBitmap(dir, "photo.jpg", 3, 2), "Picture:", false},
        {"not a bitmap", writeBytes(dir, "bad.bmp", "XX not a bitmap at all"), "Picture:", false},
        {"truncated", writeBytes(dir, "short.bmp", "BM"), "Picture:", false},
        {"missing", dir.filePath("missing.bmp"), "Picture:", false},
        {"folder", dir.path(), "Picture:", false},
        {"nothing", QString(), "Picture:", false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // No row may throw, and the Preview tooltip stays the same throughout.
        EXPECT_NO_THROW(preview.showFile(row.path));
        waitForPreview(preview);
        EXPECT_EQ(preview.labelText(), row.label);
        EXPECT_EQ(preview.previewEnabled(), row.enabled);
        EXPECT_EQ(preview.picture() != nullptr, row.enabled);
        EXPECT_EQ(preview.previewButton()->toolTip(), "Preview");
    }
}

TEST(PictureView, FitsLargePicturesKeepingProportionsAndCentresSmallOnes)
{
    // A picture smaller than the box keeps its size and is centred: (100-40)/2 = 30 and (100-30)/2
    // = 35. A 400x100 picture shrinks to 100x25 and is placed at (100-25)/2 = 37, truncated. An
    // empty size gives a null rect.
    EXPECT_EQ(PictureView::fitRect({40, 30}, {100, 100}), QRect(30, 35, 40, 30));
    EXPECT_EQ(PictureView::fitRect({400, 100}, {100, 100}), QRect(0, 37, 100, 25));
    EXPECT_EQ(PictureView::fitRect({100, 400}, {100, 100}), QRect(37, 0, 25, 100));
    EXPECT_EQ(PictureView::fitRect({0, 0}, {100, 100}), QRect());
}

TEST(PictureDialog, RemembersTheAcceptedNameAndFilterAndKeepsThemOnCancel)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = writeBitmap(dir, "pane.bmp", 4, 4);
    TOpenPictureDialog dialog(nullptr);
    dialog.SetFilter("All (*.bmp;*.ico)|*.bmp;*.ico|Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico");
    // The initial dir is given with a trailing slash, which SetInitialDir removes.
    dialog.SetInitialDir(dir.path().toStdString() + "/");

    whenDialogOpens([&](QFileDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Open");
        EXPECT_TRUE(d.testOption(QFileDialog::DontUseNativeDialog));
        // Canonical paths let the comparison ignore differences in how the temporary folder's path
        // is written.
        EXPECT_EQ(QDir(d.directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
        EXPECT_EQ(d.selectedNameFilter(), "All (*.bmp;*.ico)");
        ASSERT_NE(dialog.Preview(), nullptr);
        EXPECT_EQ(dialog.Preview()->labelText(), "Picture:");
        // Picking the second name filter, index 1 in Qt, is reported as FilterIndex 2, counting
        // from one.
        d.selectNameFilter(d.nameFilters().at(1));
        d.selectFile(picture);
        // accept is virtual, so calling it through QDialog& still runs the file dialog's own
        // override.
        static_cast<QDialog&>(d).accept();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(QFileInfo(QString::fromStdString(dialog.FileName())).canonicalFilePath(),
              QFileInfo(picture).canonicalFilePath());
    EXPECT_EQ(dialog.FilterIndex(), 2);
    // The preview exists only while the dialog is open.
    EXPECT_EQ(dialog.Preview(), nullptr);

    whenDialogOpens([&](QFileDialog& d) {
        EXPECT_EQ(d.selectedNameFilter(), "Bitmaps (*.bmp)") << "the remembered filter is offered again";
        d.selectNameFilter(d.nameFilters().at(2));
        // Choosing the third filter and then cancelling keeps the filter index 2 and the file name
        // from the last accepted run.
        d.reject();
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.FilterIndex(), 2);
    EXPECT_EQ(QFileInfo(QString::fromStdString(dialog.FileName())).fileName(), "pane.bmp");
}

TEST(PictureDialog, SaveAcceptsAnExistingOrTypedNameWithoutQuestions)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = writeBitmap(dir, "old.bmp", 2, 2);
    TSavePictureDialog dialog(nullptr);
    dialog.SetFilter("Bitmaps (*.bmp)|*.bmp|JPEG Image File (*.jpg)|*.jpg");
    whenDialogOpens([&](QFileDialog& d) {
        EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
        // Overwrite confirmation is turned off, so accepting an existing file asks nothing.
        EXPECT_TRUE(d.testOption(QFileDialog::DontConfirmOverwrite));
        d.selectFile(existing);
        static_cast<QDialog&>(d).accept();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(QFileInfo(QString::fromStdString(dialog.FileName())).fileName(), "old.bmp");

    // A name set beforehand is what the dialog returns when accepted without a new selection, with
    // no extension added from the filter.
    dialog.SetFileName(dir.filePath("typed").toStdString());
    whenDialogOpens([&](QFileDialog& d) { static_cast<QDialog&>(d).accept(); });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(QFileInfo(QString::fromStdString(dialog.FileName())).fileName(), "typed") << "no extension is added";
}
