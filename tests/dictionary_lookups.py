#!/usr/bin/env python3
"""Checks that no statement of the program reads two answers of the text dictionary at once.

The dictionary answers every look-up (`dictionary.Translate`) in its one result buffer, so the
second look-up overwrites the first: two look-ups handed to one call both read the second text.
A look-up is a call of `dictionary.Translate` or of a function that returns its answer as a
character pointer (found here, also through other such functions). Two rules:

1. A statement holds at most one look-up.
2. A character pointer that keeps a look-up's answer is not read once a later look-up ran.

A few places are known to be sound although the check cannot see it; EXCEPTIONS names them with
the reason, and an exception that no longer matches anything is an error too, so the list can
only shrink. Before the sources the check runs on tests/fixtures/dictionary_lookups/, where each
line that must be reported ends in a FAULT comment. Exit status 1 with one line per fault."""
import os
import re
import sys

FOLDERS = ['App', 'engine', 'platform', 'net', 'dedicated', 'tools', 'fuzz', 'bench']
DIRECT = r'\bdictionary\s*(?:\.|->)\s*Translate\s*\('
# The head of a function that returns a character pointer, with its name.
POINTER_FUNCTION_HEAD = re.compile(r'\bchar\s*\*\s*((?:\w+\s*::\s*)*\w+)\s*\(')
# (file, pointer variable): the look-up helper it takes its text from answers with a text of its
# own there.
EXCEPTIONS = {
    ('App/Source/race/results.cpp', 'key'): 'SessionKindName with "untranslated" set returns its own key text',
}
POINTER_VARIABLE = re.compile(r'(?:\bconst\s+)?\bchar\s*\*\s*(?:const\s+)?(\w+)\s*=(?!=)')


TOKENS = re.compile(r'''
    (?P<line>//[^\n]*)
  | (?P<block>/\*.*?(?:\*/|\Z))
  | (?P<raw>(?<![\w])R"(?P<delim>[^(\s]*)\(.*?\)(?P=delim)")
  | (?P<text>"(?:\\.|[^"\\\n])*"?)
  | (?P<char>'(?:\\.|[^'\\\n])*'?)
  | (?P<pre>^[ \t]*\#(?:\\\n|[^\n])*)
''', re.S | re.M | re.X)


def strip(src):
    """The source with comments, string and character literals and preprocessor lines blanked,
    line breaks kept, so that offsets still give line numbers."""
    def blank(m):
        kind, t = m.lastgroup, m.group(0)
        if kind == 'delim':
            kind = 'raw'
        if kind in ('text', 'char'):
            return t[0] + re.sub(r'[^\n]', ' ', t[1:-1]) + t[0] if len(t) >= 2 else t
        if kind == 'raw':
            return '""' + re.sub(r'[^\n]', ' ', t[2:])
        return re.sub(r'[^\n]', ' ', t)
    return TOKENS.sub(blank, src)


def body_end(text, brace):
    depth = 0
    for k in range(brace, len(text)):
        if text[k] == '{':
            depth += 1
        elif text[k] == '}':
            depth -= 1
            if depth == 0:
                return k
    return len(text)


def lookup_pattern(names):
    if not names:
        return re.compile(DIRECT)
    words = '|'.join(re.escape(n) for n in sorted(names))
    return re.compile(DIRECT + r'|(?<![\w~])(?:' + words + r')\s*\(')


def pointer_functions(text):
    """(name, return expressions) of each function of the text that returns a character pointer."""
    out = []
    for m in POINTER_FUNCTION_HEAD.finditer(text):
        name = re.split(r'\s*::\s*', m.group(1))[-1]
        depth, k = 0, m.end() - 1
        while k < len(text):
            if text[k] == '(':
                depth += 1
            elif text[k] == ')':
                depth -= 1
                if depth == 0:
                    break
            elif text[k] in ';{}':
                break
            k += 1
        after = re.match(r'\)\s*(?:const\s*)?(?:noexcept\s*)?\{', text[k:k + 64])
        if not after:
            continue
        brace = k + after.end() - 1
        body = text[brace:body_end(text, brace)]
        out.append((name, [r.group(1) for r in re.finditer(r'\breturn\b([^;]*);', body)]))
    return out


def find_wrappers(texts):
    """Functions that return a look-up's answer as a pointer: those defined in a header, or
    declared in one, serve every file; those of a source file only that file."""
    shared, local = set(), {f: set() for f in texts}
    declared = set()
    for f, t in texts.items():
        if f.endswith('.h'):
            for m in re.finditer(r'\bchar\s*\*\s*(\w+)\s*\(', t):
                declared.add(m.group(1))
    functions = {f: pointer_functions(t) for f, t in texts.items()}
    changed = True
    while changed:
        changed = False
        for f, found in functions.items():
            if not found:
                continue
            pattern = lookup_pattern(shared | local[f])
            for name, returns in found:
                target = shared if (f.endswith('.h') or name in declared) else local[f]
                if name not in target and any(pattern.search(r) for r in returns):
                    target.add(name)
                    changed = True
    return shared, local


def statements(text):
    """(start, end) of each statement: cut at semicolons outside brackets and at braces."""
    out, start, depth = [], 0, 0
    for m in re.finditer(r'[()\[\]{};]', text):
        c, i = m.group(0), m.start()
        if c in '([':
            depth += 1
        elif c in ')]':
            depth = max(0, depth - 1)
        elif c in '{}' or depth == 0:
            if text[start:i].strip():
                out.append((start, i))
            start = i + 1
            if c in '{}':
                depth = 0
    return out


def line_of(text, offset):
    return text.count('\n', 0, offset) + 1


def check_file(text, pattern):
    """Lines of the faults of one file: (line, what)."""
    faults = []
    spans = statements(text)
    for a, b in spans:
        found = pattern.findall(text[a:b])
        if len(found) >= 2:
            faults.append((line_of(text, a + len(text[a:b]) - len(text[a:b].lstrip())),
                           'two dictionary look-ups in one statement', None))
    # A pointer that keeps an answer, read after a later look-up in its block.
    for index, (a, b) in enumerate(spans):
        st = text[a:b]
        m = POINTER_VARIABLE.search(st)
        if not m or not pattern.search(st[m.end():]):
            continue
        name = m.group(1)
        use = re.compile(r'(?<![\w.>])' + re.escape(name) + r'\b')
        assign = re.compile(r'^\s*' + re.escape(name) + r'\s*=(?!=)')
        block_end = len(text)
        depth = 0
        for k in range(b, len(text)):
            if text[k] == '{':
                depth += 1
            elif text[k] == '}':
                if depth == 0:
                    block_end = k
                    break
                depth -= 1
        overwritten = False
        for c, d in spans[index + 1:]:
            if c >= block_end:
                break
            later = text[c:d]
            if assign.search(later):
                break
            looked = bool(pattern.search(later))
            if use.search(later) and (overwritten or looked):
                faults.append((line_of(text, c + len(later) - len(later.lstrip())),
                               '"%s" holds a dictionary answer that a later look-up overwrote' % name, name))
                break
            overwritten = overwritten or looked
    return faults


def scan(files, root, used=None):
    """(file, line, what) of every fault; `used` collects the exceptions that matched."""
    texts = {}
    for f in files:
        with open(f, encoding='utf-8', errors='replace') as h:
            texts[f] = strip(h.read())
    shared, local = find_wrappers(texts)
    faults = []
    for f in sorted(texts):
        rel = os.path.relpath(f, root)
        for line, what, variable in check_file(texts[f], lookup_pattern(shared | local[f])):
            if (rel, variable) in EXCEPTIONS:
                if used is not None:
                    used.add((rel, variable))
                continue
            faults.append((f, line, what))
    return faults


def source_files(root, folders):
    out = []
    for folder in folders:
        for dirpath, dirs, files in os.walk(os.path.join(root, folder)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(('.h', '.cpp', '.cc', '.hpp')):
                    out.append(os.path.join(dirpath, name))
    return out


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    fixture = os.path.join(root, 'tests', 'fixtures', 'dictionary_lookups')
    problems = []
    # The check itself: exactly the marked lines of the fixture are reported.
    fixture_files = source_files(fixture, ['.'])
    if not fixture_files:
        problems.append('%s: no fixture files' % fixture)
    expected = set()
    for f in fixture_files:
        with open(f, encoding='utf-8') as h:
            for number, line in enumerate(h, 1):
                if re.search(r'//\s*FAULT\s*$', line):
                    expected.add((f, number))
    reported = {(f, line) for f, line, _ in scan(fixture_files, root)}
    for f, line in sorted(expected - reported):
        problems.append('%s:%d: the fixture\'s fault was not found' % (os.path.relpath(f, root), line))
    for f, line in sorted(reported - expected):
        problems.append('%s:%d: reported in the fixture where nothing is wrong' % (os.path.relpath(f, root), line))
    used = set()
    for f, line, what in scan(source_files(root, FOLDERS), root, used):
        problems.append('%s:%d: %s' % (os.path.relpath(f, root), line, what))
    for (f, variable), reason in sorted(EXCEPTIONS.items()):
        if (f, variable) not in used:
            problems.append('%s: the exception for "%s" (%s) is no longer needed' % (f, variable, reason))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
