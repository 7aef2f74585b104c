#!/usr/bin/env python3
"""Checks the direction of includes below the drawing side, and that the README's folder table
names every source folder.

The simulation (physics, vehicle, race) and the record types (records) may include only what
include_direction.txt allows: whole folders by "allow" lines, single headers by "allow" lines
that name a file, and named exceptions ("except FILE HEADER REASON"). Both include forms count
("..." and <...>), and an allowed header outside the group is followed through everything it
includes: what it brings in from other folders must be allowed as well (the foundation, engine/ and platform/, is
not followed: nothing in it includes the application). An exception covers its header and
whatever comes in through it. An exception that no file needs any more is an error too, so the
table can only shrink as the code moves. Exit status 1 with one line per fault.

With --reach it prints instead how many of the simulation's sources (the .cpp files of the
groups) see a drawing, network or character header, directly or through any other header."""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+(?:"([^"]+)"|<([^>]+)>)')
# Headers that are the drawing, the network or the characters: what the simulation sits below.
UPWARD = ('presentation/', 'multiplayer/', 'net/', 'characters/')
FLOOR = ('engine/', 'platform/')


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


def resolve(root, target):
    """The project file an include names (below App/Source or the root), or None for a system
    or library header."""
    for base in (os.path.join(root, 'App/Source'), root):
        path = os.path.join(base, target)
        if os.path.isfile(path):
            return path
    return None


_includes = {}


def includes(root, path):
    """(line number, target) of the project headers a file includes, in either form."""
    if path not in _includes:
        found = []
        with open(path, encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if m:
                    target = m.group(1) or m.group(2)
                    if resolve(root, target):
                        found.append((number, target))
        _includes[path] = found
    return _includes[path]


def group_files(root, folders):
    for folder in folders:
        base = os.path.join(root, 'App/Source', folder)
        if not os.path.isdir(base):
            continue
        for dirpath, _, files in os.walk(base):
            for name in sorted(files):
                if name.endswith(('.h', '.cpp')):
                    path = os.path.join(dirpath, name)
                    yield path, os.path.relpath(path, os.path.join(root, 'App/Source'))


def brought_in(root, header, inside, prefixes):
    """The headers an allowed header outside the group brings in that the group may not include,
    each with the chain that brings it: followed through allowed headers and the headers of their
    own folders, not into the group's own files (checked on their own) nor into the foundation."""
    faults, seen, todo = [], {header}, [(header, [header])]
    while todo:
        current, chain = todo.pop()
        for _, target in includes(root, resolve(root, current)):
            if target in seen or target.startswith(FLOOR):
                continue
            seen.add(target)
            if target.split('/', 1)[0] + '/' in inside:
                continue
            # A header's own folder comes with it: an allowed header may be made of pieces.
            if allowed(target, prefixes) or target.split('/', 1)[0] == current.split('/', 1)[0]:
                todo.append((target, chain + [target]))
            else:
                faults.append((target, chain))
    return faults


def check_includes(root, table):
    groups, allows, excepts = read_table(table)
    faults, used = [], set()
    for group, folders in groups.items():
        prefixes = allows.get(group, [])
        inside = set(f + '/' for f in folders)
        for path, rel in group_files(root, folders):
            own = rel.split('/', 1)[0] + '/'
            for number, target in includes(root, path):
                if (rel, target) in excepts:
                    used.add((rel, target))
                    continue
                if not (target.startswith(own) or allowed(target, prefixes)):
                    faults.append('App/Source/%s:%d: includes "%s", which %s may not' % (rel, number, target, group))
                    continue
                if target.startswith(FLOOR) or target.split('/', 1)[0] + '/' in inside:
                    continue
                for header, chain in brought_in(root, target, inside, prefixes):
                    if (rel, header) in excepts:
                        used.add((rel, header))
                        continue
                    faults.append('App/Source/%s:%d: includes "%s", which brings in "%s" (through %s), which %s '
                                  'may not' % (rel, number, target, header, ' -> '.join(chain), group))
    for key in sorted(set(excepts) - used):
        faults.append('%s: the exception for %s "%s" is no longer needed: remove it' %
                      (table, key[0], key[1]))
    return faults


def reach(root, table):
    """The simulation's sources that see an upward header, directly or through any header."""
    groups, _, _ = read_table(table)
    sources, seeing = [], []
    for folders in groups.values():
        for path, rel in group_files(root, folders):
            if not rel.endswith('.cpp'):
                continue
            sources.append(rel)
            seen, todo, up = set(), [path], set()
            while todo:
                for _, target in includes(root, todo.pop()):
                    if target in seen:
                        continue
                    seen.add(target)
                    if target.startswith(UPWARD):
                        up.add(target)
                    todo.append(resolve(root, target))
            if up:
                seeing.append((rel, sorted(up)))
    return sources, seeing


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
    args = [a for a in sys.argv[1:] if a != '--reach']
    root = args[0] if args else os.path.join(os.path.dirname(__file__), '..')
    table = os.path.join(root, 'tests', 'include_direction.txt')
    if '--reach' in sys.argv[1:]:
        sources, seeing = reach(root, table)
        for rel, up in seeing:
            print('%s: %s' % (rel, ' '.join(up)))
        print('%d of %d simulation sources see a drawing, network or character header' % (len(seeing), len(sources)))
        return 0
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
