#!/usr/bin/env python3
"""Loads metafiles through GdkPixbuf itself, as Eye of GNOME and file choosers do, with a loaders
cache (GDK_PIXBUF_MODULE_FILE) that lists our installed module.

Usage: gdk_pixbuf_loader.py PREFIX CORPUS DATA_DIR FUZZ_FINDS
Exit 77 (skipped) without python3-gi, gir1.2-gdkpixbuf-2.0 or the installed module."""
import os
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from HostileFiles import (DUAL, PLAIN_DRAWN, PLAIN_REFUSED, NaturalSizeReads, check,  # noqa: E402
                          corpus_metafiles, finish, hostile_files)

prefix, corpus, data_dir, fuzz_finds = sys.argv[1:5]
cache = os.path.join(prefix, 'loaders.cache')
if not os.path.isfile(cache):
    print('skipped: no loaders cache (gdk-pixbuf development files missing at build time)')
    sys.exit(77)
os.environ['GDK_PIXBUF_MODULE_FILE'] = cache
# The prefix's MIME database, with the metafiles' content rules, read before the system's.
mime_database = os.path.join(prefix, 'share', 'mime', 'mime.cache')
if os.path.isfile(mime_database):
    os.environ['XDG_DATA_DIRS'] = os.pathsep.join(
        [os.path.join(prefix, 'share'), os.environ.get('XDG_DATA_DIRS') or '/usr/local/share:/usr/share'])
try:
    import gi
    gi.require_version('GdkPixbuf', '2.0')
    from gi.repository import GdkPixbuf, Gio, GLib
except (ImportError, ValueError) as missing:
    print('skipped: %s (python3-gi, gir1.2-gdkpixbuf-2.0)' % missing)
    sys.exit(77)

def load_error(path, **scale):
    """The GLib error loading gives, or None when a picture comes back."""
    try:
        if scale:
            GdkPixbuf.Pixbuf.new_from_file_at_scale(path, scale['width'], scale['height'], True)
        else:
            GdkPixbuf.Pixbuf.new_from_file(path)
        return None
    except GLib.Error as error:
        return error


formats = {f.get_name(): f for f in GdkPixbuf.Pixbuf.get_formats()}
ours = formats.get('pallorin-metafile')
check(ours is not None, 'the module is registered')
if ours is None:
    sys.exit(1)
check(ours.is_scalable(), 'the format is scalable')
for mime in ('image/emf', 'image/x-emf', 'image/wmf', 'image/x-wmf', 'application/x-msmetafile'):
    check(mime in ours.get_mime_types(), 'registers %s' % mime)

work = tempfile.mkdtemp()
try:
    loads = corpus_metafiles(corpus)
    if not loads:
        print('note: no corpus at %s; only the fixtures are loaded' % corpus)
    # Every corpus metafile that loads, as a thumbnail is made: fitted within 256 pixels.
    # gdk-pixbuf picks the loader by the type shared-mime-info sees in the first bytes, and
    # uses the name only when those are inconclusive: a file whose bytes look like another type
    # goes to that type's loader. With the installed content rules every metafile is typed as
    # one (an EMF carrying a PDF comment otherwise passes for a PDF).
    ours_types = set(ours.get_mime_types())
    for path, _ in loads:
        name = os.path.relpath(path, corpus)
        with open(path, 'rb') as data:
            sniffed, uncertain = Gio.content_type_guess(None, data.read(4096))
        if not uncertain and sniffed not in ours_types and sniffed != 'text/plain':
            if os.path.isfile(mime_database):
                check(False, '%s: typed %s by content' % (name, sniffed))
            else:
                print('note: %s looks like %s to gdk-pixbuf, not a metafile (no MIME database installed)' % (name, sniffed))
            continue
        # The cache lists no other loader of these types, so a picture here came through ours.
        try:
            pixbuf = GdkPixbuf.Pixbuf.new_from_file_at_scale(path, 256, 256, True)
            check(pixbuf.get_has_alpha(), '%s: has alpha' % name)
            check(max(pixbuf.get_width(), pixbuf.get_height()) == 256, '%s: fitted to 256, got %dx%d' %
                  (name, pixbuf.get_width(), pixbuf.get_height()))
        except GLib.Error as error:
            check(False, '%s: %s' % (name, error.message))

    # Natural size, and three times that, played sharp rather than scaled: the larger picture
    # has edges the smaller one, scaled up, would blur.
    for relative in ['emf/' + os.path.basename(p) for p, _ in loads if p.endswith('.emf')][:3] + [DUAL] + PLAIN_DRAWN:
        path = os.path.join(corpus, relative)
        if not os.path.isfile(path):
            continue
        try:
            info, width, height = GdkPixbuf.Pixbuf.get_file_info(path)
            check(info is not None and info.get_name() == 'pallorin-metafile', '%s: recognised' % relative)
            natural = GdkPixbuf.Pixbuf.new_from_file(path)
            check((natural.get_width(), natural.get_height()) == (width, height),
                  '%s: natural size %dx%d' % (relative, width, height))
            if width * height * 9 <= 16_000_000:
                big = GdkPixbuf.Pixbuf.new_from_file_at_scale(path, width * 3, height * 3, True)
                check(abs(big.get_width() - width * 3) <= 1 and abs(big.get_height() - height * 3) <= 1,
                      '%s: scaled to %dx%d' % (relative, big.get_width(), big.get_height()))
        except GLib.Error as error:
            check(False, '%s: %s' % (relative, error.message))

    # Judged by content: a file with no extension at all.
    for relative in [DUAL, PLAIN_DRAWN[0]]:
        path = os.path.join(corpus, relative)
        if os.path.isfile(path):
            nameless = os.path.join(work, 'picture')
            shutil.copyfile(path, nameless)
            check(load_error(nameless) is None, '%s without its extension' % relative)

    # A plain WMF that does not say its size, and a damaged EMF, give the renderer's message.
    refused = os.path.join(corpus, PLAIN_REFUSED)
    if os.path.isfile(refused):
        error = load_error(refused)
        check(error is not None and 'do not give its size' in error.message,
              '%s refused with its reason: %s' % (PLAIN_REFUSED, error and error.message))
    emfs = [p for p, _ in loads if p.endswith('.emf')]
    if emfs:
        cut = os.path.join(work, 'cut.emf')
        with open(emfs[0], 'rb') as whole, open(cut, 'wb') as out:
            out.write(whole.read(120))
        error = load_error(cut)
        check(error is not None and error.message.endswith(': Stream read error'), 'a cut EMF: %s' % (error and error.message))

    # Hostile inputs end with a picture or an error, in bounded time, and never take the host down:
    # through the file's type at thumbnail size, and handed to our loader whatever the bytes look
    # like, at the size the file gives.
    hostile = hostile_files(data_dir, fuzz_finds) + [p for p, _ in corpus_metafiles(corpus, 'either')]
    natural_reads = NaturalSizeReads()

    def fit_unless_wanted(loader, width, height):
        if not natural_reads.wanted(width, height):
            scale = 256 / max(width, height)
            loader.set_size(max(1, round(width * scale)), max(1, round(height * scale)))

    for path in hostile:
        start = time.monotonic()
        load_error(path, width=256, height=256)
        loader = GdkPixbuf.PixbufLoader.new_with_type('pallorin-metafile')
        loader.connect('size-prepared', fit_unless_wanted)
        with open(path, 'rb') as data:
            for step in (lambda: loader.write(data.read()), loader.close):
                try:
                    step()
                except GLib.Error:
                    pass
        check(time.monotonic() - start < 60, '%s: bounded time' % path)

    # A helper that hangs is ended at the time limit; one that dies is reported.
    emf = emfs[0] if emfs else None
    if emf:
        sleeper = os.path.join(work, 'sleeper')
        with open(sleeper, 'w') as script:
            script.write('#!/bin/sh\nexec sleep 60\n')
        os.chmod(sleeper, 0o755)
        os.environ['PALLORIN_METAFILE_HELPER'] = sleeper
        os.environ['PALLORIN_METAFILE_TIME_LIMIT'] = '1'
        start = time.monotonic()
        error = load_error(emf)
        check(error is not None and 'took too long' in error.message, 'a hanging helper: %s' % (error and error.message))
        check(time.monotonic() - start < 10, 'a hanging helper is ended at the limit')
        os.environ['PALLORIN_METAFILE_HELPER'] = '/bin/false'
        error = load_error(emf)
        check(error is not None and 'ended' in error.message, 'a failing helper: %s' % (error and error.message))
        os.environ['PALLORIN_METAFILE_HELPER'] = os.path.join(work, 'missing')
        check(load_error(emf) is not None, 'a missing helper')
        # The helper gets none of the host's descriptors, even those it would let children
        # inherit, and none of its blocked signals: its answer says what it found.
        kept = os.open(os.devnull, os.O_RDONLY)
        os.set_inheritable(kept, True)
        reporter = os.path.join(work, 'reporter')
        with open(reporter, 'w') as script:
            script.write('#!%s\n'
                         'import os, struct, sys\n'
                         'found = "open" if os.path.exists("/proc/self/fd/%d") else "closed"\n'
                         'blocked = [l.split()[1] for l in open("/proc/self/status") if l.startswith("SigBlk:")][0]\n'
                         'message = ("descriptor " + found + ", blocked " + blocked).encode()\n'
                         'sys.stdout.buffer.write(struct.pack("=II", 3, len(message)) + message)\n' % (sys.executable, kept))
        os.chmod(reporter, 0o755)
        os.environ['PALLORIN_METAFILE_HELPER'] = reporter
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGUSR1})
        error = load_error(emf)
        signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGTERM, signal.SIGUSR1})
        os.close(kept)
        check(error is not None and error.message.endswith(': descriptor closed, blocked 0000000000000000'),
              "the helper's descriptors and signals: %s" % (error and error.message))
        del os.environ['PALLORIN_METAFILE_HELPER'], os.environ['PALLORIN_METAFILE_TIME_LIMIT']
finally:
    shutil.rmtree(work)

finish()
