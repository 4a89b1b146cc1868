#!/usr/bin/env python3
"""Checks that every record codec declared in a folder's headers is generated in one file only.

For each `template <> struct Codec<X> : Base<X> {...};` in <folder>/include (Base one of Record,
UnitEnum, TaggedEnum, UntaggedEnum), the header must declare `extern template struct Base<X>;`
right after it, and a source file of <folder>/src must instantiate it
(`template struct base::json::Base<X>;`, or its writer alone for a write-only record). Without
the first line every file that uses the record generates its code again; without the second the
build fails to link. See docs/json.md.

Usage: check-codec-instances.py <folder>...   Exits 1 and names each codec that is not.
"""
import os
import re
import sys

CODEC = re.compile(
    r'template <>\s*struct\s+(?:base::json::)?Codec<([^{};]+?)>\s*:\s*((?:base::json::)?)'
    r'(Record|TaggedEnum|UntaggedEnum|UnitEnum)<([^{};]+?)>\s*\{', re.S)


def struct_end(text, brace):
    """The index just past the `};` that closes the struct body opening at `brace`."""
    depth, i = 0, brace
    while True:
        c = text[i]
        if c in '"\'':
            j = i + 1
            while text[j] != c:
                j += 2 if text[j] == '\\' else 1
            i = j + 1
            continue
        if text.startswith('//', i):
            i = text.index('\n', i)
            continue
        if c == '{':
            depth += 1
        elif c == '}':
            depth -= 1
            if depth == 0:
                return i + 2
        i += 1


def squeeze(s):
    return ' '.join(s.split())


def check(folder):
    sources = ''
    for dp, _, files in os.walk(os.path.join(folder, 'src')):
        for f in files:
            if f.endswith('.cpp'):
                sources += squeeze(open(os.path.join(dp, f), encoding='utf-8').read()) + '\n'
    problems = []
    for dp, _, files in os.walk(os.path.join(folder, 'include')):
        for f in sorted(files):
            if not f.endswith('.hpp'):
                continue
            path = os.path.join(dp, f)
            text = open(path, encoding='utf-8').read()
            for m in CODEC.finditer(text):
                base, arg = m.group(3), squeeze(m.group(4))
                end = struct_end(text, m.end() - 1)
                after = squeeze(text[end:end + 300])
                line = text.count('\n', 0, m.start()) + 2
                if not after.startswith(f'extern template struct {m.group(2)}{base}<{arg}>;'):
                    problems.append(f'{path}:{line}: {base}<{arg}> has no extern template line')
                whole = f'template struct base::json::{base}<{arg}>;'
                writer = f'template void base::json::{base}<{arg}>::write('
                if whole not in sources and writer not in sources:
                    problems.append(f'{path}:{line}: {base}<{arg}> is instantiated in no source')
    return problems


def main():
    problems = [p for folder in sys.argv[1:] for p in check(folder)]
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
