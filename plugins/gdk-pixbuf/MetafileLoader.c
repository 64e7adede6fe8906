/* The gdk-pixbuf loader for enhanced and Windows metafiles. It gathers the file's bytes, hands
 * them to pallorin-metafile-helper on its standard input, learns the picture's natural size,
 * lets the program choose the size through its size callback (the picture is scalable), and
 * reads the pixels back. Drawing happens in that helper process only: whatever the file holds,
 * the host program gets a picture or a GError, within the time limit, and nothing of Qt or of
 * the renderer is loaded into it. Only GLib, gdk-pixbuf and the C library are used here. */

#define _GNU_SOURCE
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <glib.h>

#include "plugins/gdk-pixbuf/HelperProtocol.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

/* Where the helper lies from the folder of this module, as installed (set by the build). */
#ifndef HELPER_FROM_MODULE
#error HELPER_FROM_MODULE must name the helper relative to the loaders folder
#endif

/* A file longer than any metafile the program reads is refused before it is sent. */
#define MAX_FILE_BYTES ((guint64)1 << 30)
/* The largest picture the renderer draws. */
#define MAX_SIDE 16384
#define MAX_PIXELS ((gint64)160000000)
/* The whole conversation with the helper, in seconds, unless PALLORIN_METAFILE_TIME_LIMIT says
 * otherwise. */
#define DEFAULT_TIME_LIMIT 10.0

typedef struct {
    GdkPixbufModuleSizeFunc size_func;
    GdkPixbufModulePreparedFunc prepared_func;
    GdkPixbufModuleUpdatedFunc updated_func;
    gpointer user_data;
    GByteArray *bytes;
} LoadContext;

/* One running helper and the loader's end of the socket that is its standard input and
 * output. */
typedef struct {
    GPid pid;
    int fd;
    gint64 deadline; /* g_get_monotonic_time() units */
} Helper;

static void fail(GError **error, int code, const char *message)
{
    g_set_error_literal(error, GDK_PIXBUF_ERROR, code, message);
}

/* Any object of this module tells dladdr which file the module was loaded from. */
static const char module_anchor;

static char *helper_path(void)
{
    const char *chosen = g_getenv("PALLORIN_METAFILE_HELPER");
    Dl_info info;
    char *folder, *path;
    if (chosen && *chosen)
        return g_strdup(chosen);
    if (!dladdr(&module_anchor, &info) || !info.dli_fname)
        return NULL;
    folder = g_path_get_dirname(info.dli_fname);
    path = g_build_filename(folder, HELPER_FROM_MODULE, NULL);
    g_free(folder);
    return path;
}

static double time_limit(void)
{
    const char *text = g_getenv("PALLORIN_METAFILE_TIME_LIMIT");
    double seconds = text ? g_ascii_strtod(text, NULL) : 0;
    return seconds > 0 && seconds < 3600 ? seconds : DEFAULT_TIME_LIMIT;
}

/* Starts the helper with the socket as its standard input and output, its standard error on
 * /dev/null and no other descriptor of the host open; the socket's end stays the caller's to
 * close. Where the C library can close the host's descriptors in the child, the helper is
 * spawned, the host's memory shared until the helper's program replaces it, rather than forked
 * as g_spawn does when it must close them itself: a fork copies the host's page tables, and
 * every page the host writes afterwards takes a fault to become its own again, which in a
 * large viewer costs more than the helper's whole run. */
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
extern char **environ;

static gboolean spawn_helper(char *path, int socket_end, GPid *pid, GError **error)
{
    char *argv[2] = {path, NULL};
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    sigset_t none;
    int moved = -1, failure;

    /* Not one of the descriptors the helper's end becomes: one copied onto itself would keep
     * its close-on-exec flag. */
    if (socket_end <= STDERR_FILENO) {
        moved = fcntl(socket_end, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (moved < 0) {
            g_set_error_literal(error, G_SPAWN_ERROR, G_SPAWN_ERROR_FAILED, g_strerror(errno));
            return FALSE;
        }
        socket_end = moved;
    }
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, socket_end, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, socket_end, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_init(&attributes);
    /* Whatever signals the host's thread blocks, the helper starts with none blocked. */
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    failure = posix_spawn(pid, path, &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (moved >= 0)
        close(moved);
    if (failure != 0)
        g_set_error_literal(error, G_SPAWN_ERROR, G_SPAWN_ERROR_FAILED, g_strerror(failure));
    return failure == 0;
}
#else
static gboolean spawn_helper(char *path, int socket_end, GPid *pid, GError **error)
{
    char *argv[2] = {path, NULL};
    return g_spawn_async_with_fds(NULL, argv, NULL, G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL, NULL,
                                  NULL, pid, socket_end, socket_end, -1, error);
}
#endif

static gboolean start_helper(Helper *helper, GError **error)
{
    int ends[2];
    char *path = helper_path();
    GError *spawn_error = NULL;
    gboolean started;

    if (!path) {
        fail(error, GDK_PIXBUF_ERROR_FAILED, "Cannot find the metafile helper program");
        return FALSE;
    }
    /* A socket rather than a pipe, so that writing to a helper that has ended raises no
     * SIGPIPE in the host (MSG_NOSIGNAL). */
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        g_free(path);
        fail(error, GDK_PIXBUF_ERROR_FAILED, "Cannot start the metafile helper program");
        return FALSE;
    }
    started = spawn_helper(path, ends[1], &helper->pid, &spawn_error);
    close(ends[1]);
    g_free(path);
    if (!started) {
        close(ends[0]);
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "Cannot start the metafile helper program: %s",
                    spawn_error->message);
        g_error_free(spawn_error);
        return FALSE;
    }
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    helper->fd = ends[0];
    helper->deadline = g_get_monotonic_time() + (gint64)(time_limit() * G_USEC_PER_SEC);
    return TRUE;
}

/* Ends the helper whatever it is doing: by the time this runs it has said all it had to. */
static void stop_helper(Helper *helper)
{
    close(helper->fd);
    kill(helper->pid, SIGKILL);
    while (waitpid(helper->pid, NULL, 0) < 0 && errno == EINTR) {
    }
    g_spawn_close_pid(helper->pid);
}

/* Waits until the socket is ready, or reports that the time is up. */
static gboolean wait_for(Helper *helper, short events, GError **error)
{
    for (;;) {
        struct pollfd ready = {helper->fd, events, 0};
        const gint64 left = helper->deadline - g_get_monotonic_time();
        int result;
        if (left <= 0) {
            fail(error, GDK_PIXBUF_ERROR_FAILED, "Drawing the metafile took too long");
            return FALSE;
        }
        result = poll(&ready, 1, (int)MIN(left / 1000 + 1, G_MAXINT));
        if (result > 0)
            return TRUE;
        if (result < 0 && errno != EINTR) {
            fail(error, GDK_PIXBUF_ERROR_FAILED, "Lost the metafile helper program");
            return FALSE;
        }
    }
}

static gboolean send_all(Helper *helper, const void *data, gsize count, GError **error)
{
    const char *at = data;
    while (count > 0) {
        ssize_t sent;
        if (!wait_for(helper, POLLOUT, error))
            return FALSE;
        sent = send(helper->fd, at, count, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            fail(error, GDK_PIXBUF_ERROR_FAILED, "The metafile helper program ended early");
            return FALSE;
        }
        at += sent;
        count -= (gsize)sent;
    }
    return TRUE;
}

static gboolean receive_all(Helper *helper, void *data, gsize count, GError **error)
{
    char *at = data;
    while (count > 0) {
        ssize_t got;
        if (!wait_for(helper, POLLIN, error))
            return FALSE;
        got = recv(helper->fd, at, count, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (got <= 0) {
            fail(error, GDK_PIXBUF_ERROR_FAILED, "The metafile helper program ended without a picture");
            return FALSE;
        }
        at += got;
        count -= (gsize)got;
    }
    return TRUE;
}

/* Reads a reply's kind; an error reply becomes the GError, with the helper's message. */
static gboolean receive_reply(Helper *helper, guint32 wanted, GError **error)
{
    guint32 kind = 0, length = 0;
    char message[helperMaxMessage + 1];
    if (!receive_all(helper, &kind, sizeof kind, error))
        return FALSE;
    if (kind == wanted)
        return TRUE;
    if (kind != helperReplyError || !receive_all(helper, &length, sizeof length, error) ||
        length > helperMaxMessage || !receive_all(helper, message, length, error)) {
        if (error && !*error)
            fail(error, GDK_PIXBUF_ERROR_FAILED, "The metafile helper program answered nonsense");
        return FALSE;
    }
    message[length] = '\0';
    fail(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, g_utf8_validate(message, length, NULL) ? message : "Metafile is not valid");
    return FALSE;
}

/* The whole conversation: the file, its size, the size wanted, the pixels. TRUE with no pixbuf
 * when the program wanted only the size. */
static gboolean draw(LoadContext *context, Helper *helper, GdkPixbuf **result, GError **error)
{
    const guint32 magic = helperRequestMagic;
    const guint64 size = context->bytes->len;
    gint32 natural[2], wanted[2], given[2];
    int width, height, y, rows_at_once;
    GdkPixbuf *pixbuf;

    if (!send_all(helper, &magic, sizeof magic, error) || !send_all(helper, &size, sizeof size, error) ||
        !send_all(helper, context->bytes->data, context->bytes->len, error) ||
        !receive_reply(helper, helperReplySize, error) || !receive_all(helper, natural, sizeof natural, error))
        return FALSE;
    if (natural[0] < 1 || natural[1] < 1) {
        fail(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "Metafile is not valid: its picture has no area");
        return FALSE;
    }
    width = natural[0];
    height = natural[1];
    if (context->size_func)
        context->size_func(&width, &height, context->user_data);
    if (width <= 0 || height <= 0) {
        wanted[0] = wanted[1] = 0;
        return send_all(helper, wanted, sizeof wanted, error);
    }
    if (width > MAX_SIDE || height > MAX_SIDE || (gint64)width * height > MAX_PIXELS) {
        fail(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "Metafile is too large to draw");
        return FALSE;
    }
    wanted[0] = width;
    wanted[1] = height;
    if (!send_all(helper, wanted, sizeof wanted, error) || !receive_reply(helper, helperReplyPixels, error) ||
        !receive_all(helper, given, sizeof given, error))
        return FALSE;
    if (given[0] != width || given[1] != height) {
        fail(error, GDK_PIXBUF_ERROR_FAILED, "The metafile helper program answered nonsense");
        return FALSE;
    }
    pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    if (!pixbuf) {
        fail(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "Not enough memory for the picture");
        return FALSE;
    }
    /* Rows without padding between them arrive in one piece, as the helper sends them. */
    rows_at_once = gdk_pixbuf_get_rowstride(pixbuf) == width * 4 ? height : 1;
    for (y = 0; y < height; y += rows_at_once) {
        guchar *row = gdk_pixbuf_get_pixels(pixbuf) + (gsize)y * (gsize)gdk_pixbuf_get_rowstride(pixbuf);
        if (!receive_all(helper, row, (gsize)width * 4 * (gsize)rows_at_once, error)) {
            g_object_unref(pixbuf);
            return FALSE;
        }
    }
    *result = pixbuf;
    return TRUE;
}

static gpointer begin_load(GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                           GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data, GError **error)
{
    LoadContext *context = g_new0(LoadContext, 1);
    (void)error;
    context->size_func = size_func;
    context->prepared_func = prepared_func;
    context->updated_func = updated_func;
    context->user_data = user_data;
    context->bytes = g_byte_array_new();
    return context;
}

static gboolean load_increment(gpointer data, const guchar *buffer, guint size, GError **error)
{
    LoadContext *context = data;
    if ((guint64)context->bytes->len + size > MAX_FILE_BYTES) {
        fail(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "File is too large for a metafile");
        return FALSE;
    }
    g_byte_array_append(context->bytes, buffer, size);
    return TRUE;
}

static gboolean stop_load(gpointer data, GError **error)
{
    LoadContext *context = data;
    GdkPixbuf *pixbuf = NULL;
    Helper helper;
    gboolean done = FALSE;

    if (start_helper(&helper, error)) {
        done = draw(context, &helper, &pixbuf, error);
        stop_helper(&helper);
    }
    if (done && pixbuf) {
        if (context->prepared_func)
            context->prepared_func(pixbuf, NULL, context->user_data);
        if (context->updated_func)
            context->updated_func(pixbuf, 0, 0, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                                  context->user_data);
        g_object_unref(pixbuf);
    }
    g_byte_array_unref(context->bytes);
    g_free(context);
    return done;
}

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module)
{
    module->begin_load = begin_load;
    module->stop_load = stop_load;
    module->load_increment = load_increment;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info)
{
    /* ' ' must match, 'z' must be zero, 'x' is any byte. An EMF starts with its header record
     * (type 1) and has " EMF" at byte 40; a placeable WMF starts with its key; a plain WMF with
     * its own header: type 1 or 2, 9 words, version 3 or 1. */
    static GdkPixbufModulePattern signature[] = {
        {"\x01   " "                                    " " EMF", " zzz" "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx" "    ", 100},
        {"\xD7\xCD\xC6\x9A", NULL, 100},
        {"\x01 \x09  \x03", " z zz ", 80},
        {"\x02 \x09  \x03", " z zz ", 80},
        {"\x01 \x09  \x01", " z zz ", 80},
        {"\x02 \x09  \x01", " z zz ", 80},
        {NULL, NULL, 0},
    };
    static gchar *mime_types[] = {"image/emf", "image/x-emf", "image/wmf", "image/x-wmf", "application/x-msmetafile",
                                  NULL};
    static gchar *extensions[] = {"emf", "wmf", NULL};

    info->name = "pallorin-metafile";
    info->signature = signature;
    info->description = "Windows metafile (EMF, EMF+, WMF)";
    info->mime_types = mime_types;
    info->extensions = extensions;
    info->flags = GDK_PIXBUF_FORMAT_SCALABLE | GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = "";
}
