#!/usr/bin/env python3
"""The direction check on small trees of its own: an include in either form, and what an allowed
header brings in from another folder, are faults; the exceptions cover their header and what
comes through it, and one that nothing needs is a fault too. Exit status 1 on a failed case."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import include_direction  # noqa: E402

TABLE = '''group sim physics race
allow sim engine/ gui/options.h physics/ race/
except race/steward.cpp presentation/camman.h the camera the steward reads
'''


def check(files, table=TABLE):
    with tempfile.TemporaryDirectory() as root:
        base = os.path.join(root, 'App/Source')
        files = dict(files)
        files.setdefault('race/steward.cpp', '#include "presentation/camman.h"\n')
        files.setdefault('presentation/camman.h', '#include "presentation/vidman.h"\n')
        files.setdefault('presentation/vidman.h', '')
        files.setdefault('gui/options.h', '#include "gui/optionvalues.h"\n#include <cstdio>\n')
        files.setdefault('gui/optionvalues.h', '')
        files.setdefault('engine/str.h', '')
        for rel, text in files.items():
            path = os.path.join(base, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as f:
                f.write(text)
        with open(os.path.join(root, 'table.txt'), 'w') as f:
            f.write(table)
        getattr(include_direction, '_includes', {}).clear()
        return include_direction.check_includes(root, os.path.join(root, 'table.txt'))


CASES = [
    # (what, files, the faults' words (one string per fault, in order); empty: none)
    ('allowed includes in both forms', {'physics/a.cpp': '#include "gui/options.h"\n#include <engine/str.h>\n'}, []),
    ('the quoted form', {'physics/a.cpp': '#include "presentation/vidman.h"\n'}, ['"presentation/vidman.h", which sim']),
    ('the angle form', {'physics/a.cpp': '#include <presentation/vidman.h>\n'}, ['"presentation/vidman.h", which sim']),
    ('through an allowed header and its own folder',
     {'physics/a.cpp': '#include "gui/options.h"\n', 'gui/optionvalues.h': '#include <presentation/vidman.h>\n'},
     ['brings in "presentation/vidman.h" (through gui/options.h -> gui/optionvalues.h)']),
    ('an exception covers what comes through its header', {}, []),
    ('an exception nothing needs', {'race/steward.cpp': ''}, ['no longer needed']),
]


def main():
    failed = 0
    for what, files, expected in CASES:
        faults = check(files)
        ok = len(faults) == len(expected) and all(e in f for e, f in zip(expected, faults))
        if not ok:
            failed += 1
            print('%s: expected %s, got %s' % (what, expected, faults))
    print('%d of %d cases failed' % (failed, len(CASES)))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
