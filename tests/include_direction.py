#!/usr/bin/env python3
"""Checks the direction of includes below the drawing side, and that the README's folder table
names every source folder.

The simulation (physics, vehicle, race) and the record types (records) may include only what
include_direction.txt allows: whole folders by "allow" lines, single headers by "allow" lines
that name a file, and named exceptions ("except FILE HEADER REASON"). An exception that no file
needs any more is an error too, so the table can only shrink as the code moves. Exit status 1
with one line per fault."""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_table(path):
    groups, allows, excepts = {}, {}, {}
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            words = line.split()
            if words[0] == 'group' and len(words) >= 3:
                groups[words[1]] = words[2:]
            elif words[0] == 'allow' and len(words) >= 3:
                allows.setdefault(words[1], []).extend(words[2:])
            elif words[0] == 'except' and len(words) >= 4:
                excepts[(words[1], words[2])] = ' '.join(words[3:])
            else:
                sys.exit('%s:%d: cannot read "%s"' % (path, number, line))
    return groups, allows, excepts


def allowed(target, prefixes):
    for p in prefixes:
        if p.endswith('/') and target.startswith(p):
            return True
        if target == p:
            return True
    return False


def check_includes(root, table):
    groups, allows, excepts = read_table(table)
    faults, used = [], set()
    for group, folders in groups.items():
        prefixes = allows.get(group, [])
        for folder in folders:
            base = os.path.join(root, 'App/Source', folder)
            if not os.path.isdir(base):
                continue
            for dirpath, _, files in os.walk(base):
                for name in sorted(files):
                    if not name.endswith(('.h', '.cpp')):
                        continue
                    path = os.path.join(dirpath, name)
                    rel = os.path.relpath(path, os.path.join(root, 'App/Source'))
                    own = rel.split('/', 1)[0] + '/'
                    with open(path, encoding='utf-8', errors='replace') as f:
                        for number, line in enumerate(f, 1):
                            m = INCLUDE.match(line)
                            if not m:
                                continue
                            target = m.group(1)
                            if target.startswith(own) or allowed(target, prefixes):
                                continue
                            if (rel, target) in excepts:
                                used.add((rel, target))
                                continue
                            faults.append('App/Source/%s:%d: includes "%s", which %s may not' %
                                          (rel, number, target, group))
    for key in sorted(set(excepts) - used):
        faults.append('%s: the exception for %s "%s" is no longer needed: remove it' %
                      (table, key[0], key[1]))
    return faults


def check_readme(root):
    with open(os.path.join(root, 'README.md'), encoding='utf-8') as f:
        text = f.read()
    named = set()
    for m in re.finditer(r'^\|([^|]*)\|', text, re.M):
        named.update(x.rstrip('/') for x in re.findall(r'`([^`]+)`', m.group(1)))
    folders = set()
    for top in ('App/Source', 'engine', 'net', 'platform', 'dedicated', 'tools', 'bench', 'fuzz'):
        for dirpath, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = [d for d in dirs if not d.startswith('.') and d != 'corpus']
            if any(n.endswith(('.cpp', '.h', '.c')) for n in files):
                rel = os.path.relpath(dirpath, root)
                if not rel.startswith('fuzz/'):
                    folders.add(rel)
    return ['README.md: the folder table has no row for `%s/`' % f for f in sorted(folders - named)]


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')
    table = os.path.join(root, 'tests', 'include_direction.txt')
    faults = check_includes(root, table) + check_readme(root)
    for fault in faults:
        print(fault)
    if faults:
        print('%d fault(s)' % len(faults))
        return 1
    print('includes and folder table in order')
    return 0


if __name__ == '__main__':
    sys.exit(main())
