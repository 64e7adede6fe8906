"""The inputs both plugins must survive, shared by their tests."""
import glob
import os


def hostile_files(data_dir, fuzz_finds):
    files = sorted(glob.glob(os.path.join(data_dir, 'emf', 'malformed', '*')) +
                   glob.glob(os.path.join(data_dir, 'wmf', 'malformed', '*')))
    if os.path.isdir(fuzz_finds):
        files += sorted(f for f in glob.glob(os.path.join(fuzz_finds, '*')) if os.path.isfile(f))
    return files


def corpus_metafiles(corpus, expectation='loads'):
    """Corpus metafiles with the expectation the manifest gives them, as (path, note)."""
    manifest = os.path.join(corpus, 'MANIFEST.tsv')
    if not os.path.isfile(manifest):
        return []
    found = []
    with open(manifest, encoding='utf-8') as rows:
        next(rows)
        for row in rows:
            fields = row.rstrip('\n').split('\t')
            if len(fields) > 5 and fields[0].split('/')[0] in ('emf', 'wmf') and fields[4] == expectation:
                found.append((os.path.join(corpus, fields[0]), fields[5]))
    return found


# Windows metafiles without the placeable header: viewers draw those whose records give a size.
PLAIN_DRAWN = ['wmf/libwmf-p0000001.wmf', 'wmf/libwmf-p0000016.wmf', 'wmf/dotnet-gdiwmfboundariesbug.wmf',
               'wmf/poi-61338.wmf', 'wmf/poi-testException2.doc-2.wmf']
PLAIN_REFUSED = 'wmf/libwmf-text.wmf'
# A dual file whose EMF+ records viewers draw, and two pictures with text.
DUAL = 'emf/emf2svg-test-000.emf'
