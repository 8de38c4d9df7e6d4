#!/usr/bin/python3
"""Every C entry of the library opens its body with the one exception guard (core/guard.h):
KXV_GUARD_BEGIN ... KXV_GUARD_END, or a family helper built on it that the body calls. Prints
the entries that lack it and fails when there is one."""
import pathlib
import re
import sys

src = pathlib.Path(sys.argv[1])
definition = re.compile(r'^(?:extern "C" )?KX_API [\w\s]+?\**\s*(\w+)\(', re.M)
guard_helpers = re.compile(r'\bguarded\([^;{]*\)\s*\{[^}]*?KXV_GUARD_BEGIN')
missing = []
for path in sorted(src.rglob('*.cpp')):
    text = path.read_text()
    helper = bool(guard_helpers.search(text))
    for m in definition.finditer(text):
        name = m.group(1)
        if name.startswith('_'):  # the numeric helpers have C++ linkage
            continue
        brace = text.find('{', m.end())
        if text[m.end():brace].rstrip().endswith(';'):
            continue  # a declaration
        end = text.find('\n}', brace)
        body = text[brace:end]
        if 'KXV_GUARD_BEGIN' not in body and not (helper and 'guarded' in body):
            missing.append(f'{path.relative_to(src)}: {name}')
for line in missing:
    print('no exception guard:', line)
sys.exit(1 if missing else 0)
