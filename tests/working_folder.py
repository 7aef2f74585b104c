#!/usr/bin/env python3
"""Checks that nothing outside platform/ changes the working folder but Sys_ChangeFolder.

The platform layer keeps the names it resolved relative to the working folder only while that
folder stays; Sys_ChangeFolder is the one call that changes it and tells the name cache. A
chdir, an fchdir or a std::filesystem::current_path with a folder to enter, anywhere else in the
program, its tools, benchmarks, fuzzers or tests, would leave answers for the old folder in
place. Comments and string literals are skipped. The getters current_path() and
current_path(ec) pass. Exit status 1 with one line per fault."""
import os
import re
import sys

SOURCES = ('.c', '.cc', '.cpp', '.h', '.hpp')
# Everything that is compiled, but the layer the call belongs to.
TOPS = ('App', 'engine', 'net', 'dedicated', 'tools', 'tests', 'bench', 'fuzz')
CHANGE = re.compile(r'(?<![\w.>])(?:::\s*)?(f?chdir)\s*\(')
CURRENT_PATH = re.compile(r'\bcurrent_path\s*\(')
GETTER_ARGUMENTS = ('', 'ec')


def strip(text):
    """The text with comments and string and character literals blanked, lines kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(')' + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            j = min(j + 1, n)
            out.append(c + ' ' * (j - i - 2) + (c if j - i >= 2 else ''))
            i = j
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def arguments(text, open_at):
    """The text between the parenthesis at open_at and its match."""
    depth, i = 0, open_at
    while i < len(text):
        if text[i] == '(':
            depth += 1
        elif text[i] == ')':
            depth -= 1
            if depth == 0:
                return text[open_at + 1:i]
        i += 1
    return text[open_at + 1:]


def faults_in(path, rel):
    with open(path, encoding='utf-8', errors='replace') as f:
        text = strip(f.read())
    faults = []
    for m in CHANGE.finditer(text):
        line = text.count('\n', 0, m.start()) + 1
        faults.append('%s:%d: %s() changes the working folder: call Sys_ChangeFolder' % (rel, line, m.group(1)))
    for m in CURRENT_PATH.finditer(text):
        given = arguments(text, m.end() - 1).strip()
        if given in GETTER_ARGUMENTS:
            continue
        line = text.count('\n', 0, m.start()) + 1
        faults.append('%s:%d: current_path(%s) changes the working folder: call Sys_ChangeFolder' %
                      (rel, line, ' '.join(given.split())))
    return faults


def check(root):
    faults = []
    for top in TOPS:
        for dirpath, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if not d.startswith('.') and d != 'corpus')
            for name in sorted(files):
                if name.endswith(SOURCES):
                    path = os.path.join(dirpath, name)
                    faults += faults_in(path, os.path.relpath(path, root))
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print('%d fault(s)' % len(faults))
        return 1
    print('the working folder changes only through Sys_ChangeFolder')
    return 0


if __name__ == '__main__':
    sys.exit(main())
