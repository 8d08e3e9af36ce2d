#!/usr/bin/env python3
"""Lists the longest function bodies of the C++ sources.

A body is counted from the line of its opening brace to the line of its
closing brace; lambdas and blocks inside a function count towards it.
Strings, characters and comments are skipped. The scan reads text only: a
brace in a macro argument or a raw string with a lone quote can mislead it.

    scripts/function-lengths.py [--top N] [--max LINES] [paths...]

With --max it exits 1 when a function is longer, for use in checks.
"""
import argparse
import os
import re
import sys

CONTAINER = re.compile(r'\b(namespace|class|struct|union|enum)\b[^()]*$|extern\s+"C"\s*$')


def strip(text):
    """The text with comments, strings and characters blanked (newlines kept)."""
    out = []
    i, n = 0, len(text)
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
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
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
            out.append(' ' * (min(j + 1, n) - i))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def functions(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        text = strip(f.read())
    stack = []  # (kind, start line)
    found = []
    line = 1
    head_start = 0
    for i, c in enumerate(text):
        if c == '\n':
            line += 1
        elif c in ';':
            head_start = i + 1
        elif c == '{':
            head = ' '.join(text[head_start:i].split())
            in_function = any(entry[0] == "function" for entry in stack)
            if in_function:
                kind = 'block'
            elif CONTAINER.search(head):
                kind = 'container'
            elif ')' in head or head.endswith(('const', 'override', 'noexcept')):
                kind = 'function'
            else:
                kind = 'block'
            name = head
            stack.append((kind, line, name))
            head_start = i + 1
        elif c == '}':
            if stack:
                kind, start, name = stack.pop()
                if kind == 'function':
                    found.append((line - start + 1, path, start, name))
            head_start = i + 1
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--top', type=int, default=10)
    parser.add_argument('--max', type=int)
    parser.add_argument('paths', nargs='*', default=['src', 'platform'])
    args = parser.parse_args()
    found = []
    for root in args.paths:
        if os.path.isfile(root):
            found += functions(root)
            continue
        for folder, _, files in os.walk(root):
            for name in files:
                if name.endswith(('.cpp', '.h', '.hpp', '.cc')):
                    found += functions(os.path.join(folder, name))
    found.sort(reverse=True)
    for length, path, start, name in found[:args.top]:
        head = re.sub(r'\s+', ' ', name)[-80:]
        print(f'{length:5d}  {path}:{start}  {head}')
    if args.max is not None:
        over = [f for f in found if f[0] > args.max]
        if over:
            print(f'{len(over)} function(s) longer than {args.max} lines', file=sys.stderr)
            return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
