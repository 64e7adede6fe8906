#!/usr/bin/python3
# Draws pictures with LibreOffice as PNG, the graphic alone with no page around it, at the size
# asked for: each file is opened as a drawing and its graphic shape exported through the
# drawing's graphic export filter at that many pixels (the graphic provider's own export draws
# a preview capped near half a million pixels). One soffice is started for the whole list and
# driven through its UNO bridge (Debian's python3-uno). For the corpus comparison only.
#   libreoffice-render.py WORK-DIR < JOBS
# JOBS: lines of SOURCE <tab> TARGET.png [<tab> WIDTH <tab> HEIGHT]; without a size the graphic
# is drawn at its own size, at 96 pixels to the inch.
# Prints a line per job: SOURCE <tab> "ok" or "failed: REASON".
import os
import subprocess
import sys
import time

import uno
from com.sun.star.beans import PropertyValue


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def main():
    work = sys.argv[1]
    jobs = [line.rstrip('\n').split('\t') for line in sys.stdin if line.strip()]
    pipe = 'render_%d' % os.getpid()
    office = subprocess.Popen(['soffice', '--headless', '--invisible', '--nologo', '--norestore',
                               '-env:UserInstallation=file://' + work + '/lo-profile',
                               '--accept=pipe,name=%s;urp;' % pipe],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext('com.sun.star.bridge.UnoUrlResolver', local)
    for _ in range(120):
        try:
            ctx = resolver.resolve('uno:pipe,name=%s;urp;StarOffice.ComponentContext' % pipe)
            break
        except Exception:
            time.sleep(0.5)
    else:
        office.kill()
        sys.exit('soffice did not start')
    desktop = ctx.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop', ctx)
    exporter = ctx.ServiceManager.createInstanceWithContext('com.sun.star.drawing.GraphicExportFilter', ctx)
    for job in jobs:
        source, target = job[0], job[1]
        doc = None
        try:
            doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(source), '_blank', 0,
                                               (prop('Hidden', True), prop('ReadOnly', True)))
            if doc is None or doc.DrawPages.Count == 0 or doc.DrawPages.getByIndex(0).Count == 0:
                raise RuntimeError('cannot read')
            shape = doc.DrawPages.getByIndex(0).getByIndex(0)
            if len(job) >= 4 and job[2] and job[3]:
                width, height = int(job[2]), int(job[3])
            else:
                # Shape sizes are in hundredths of a millimetre.
                width = max(1, round(shape.Size.Width * 96 / 2540))
                height = max(1, round(shape.Size.Height * 96 / 2540))
            size = uno.Any('[]com.sun.star.beans.PropertyValue',
                           (prop('PixelWidth', width), prop('PixelHeight', height)))
            exporter.setSourceDocument(shape)
            exporter.filter((prop('URL', uno.systemPathToFileUrl(target)), prop('MediaType', 'image/png'),
                             prop('FilterData', size)))
            print('%s\tok' % source, flush=True)
        except Exception as e:
            reason = str(e).splitlines()[0] if str(e) else type(e).__name__
            print('%s\tfailed: %s' % (source, reason), flush=True)
        finally:
            if doc is not None:
                try:
                    doc.close(True)
                except Exception:
                    pass
    try:
        ctx.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop', ctx).terminate()
    except Exception:
        pass
    try:
        office.wait(timeout=30)
    except subprocess.TimeoutExpired:
        office.kill()


main()
