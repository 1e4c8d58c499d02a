#!/usr/bin/env python3
"""The include graph of src/ against the layers cmake/layers.cmake declares.

Usage: check_layers.py RULES SRC_DIR

RULES is the table the configure step writes (one layer a line: name|folder|uses|tests-use,
lists separated by commas, folder "-" for an aggregate without sources). A file belongs to the layer of the longest declared folder that
holds it; it may include its own layer and every layer its layer uses, directly or through
others. A test source or test helper (a name with "_test" in it) may also include the layers
its layer names for its tests, and what those use. Any other quoted include is an arrow the
table does not allow, and so is a file in a folder no layer declares: both are listed and the
exit status is 1. A header-only upward include links, so this is the check that catches it.
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
NAMESPACE_OPEN = re.compile(r'^namespace (\w+) \{(.*)$')
NAMESPACE_CLOSE = re.compile(r'^\}  // namespace (\w+)')
FORWARD_DECLARATION = re.compile(r'^\s*((class|struct|enum class) \w+( : [\w:]+)?;)?\s*(//.*)?$')
SOURCE_SUFFIXES = ('.h', '.cpp')


def load_rules(path):
    layers = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            name, folder, uses, tests = line.split('|')
            split = lambda s: [x for x in s.split(',') if x]
            layers[name] = (folder, split(uses), split(tests))
    return layers


def closure(layers, names):
    seen = set()
    todo = list(names)
    while todo:
        n = todo.pop()
        if n in seen or n not in layers:
            continue
        seen.add(n)
        todo.extend(layers[n][1])
    return seen


def layer_of(folders, rel_dir):
    """The layer of the longest declared folder holding rel_dir ('' is src/ itself)."""
    d = rel_dir
    while d:
        if d in folders:
            return folders[d]
        d = os.path.dirname(d)
    return folders.get('.')


def namespace_of(layers, name):
    """The namespace of a layer's code: its top folder ('.' and aggregates have none)."""
    folder = layers[name][0]
    return None if folder in ('.', '-') else folder.split('/')[0]


def is_test(path):
    return '_test' in os.path.basename(path)


def check(rules_path, src):
    layers = load_rules(rules_path)
    folders = {folder: name for name, (folder, _, _) in layers.items() if folder != '-'}
    allowed_cache = {}
    problems = []
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for fname in sorted(files):
            if not fname.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(root, fname)
            rel = os.path.relpath(path, src)
            own = layer_of(folders, os.path.dirname(rel))
            if own is None:
                problems.append(f'src/{rel}: in a folder no layer declares (cmake/layers.cmake)')
                continue
            test = is_test(rel)
            key = (own, test)
            if key not in allowed_cache:
                names = {own} | closure(layers, layers[own][1])
                if test:
                    names |= closure(layers, layers[own][2])
                allowed_cache[key] = names
            allowed = allowed_cache[key]
            own_ns = namespace_of(layers, own)
            may_ns = {namespace_of(layers, n) for n in allowed} - {None}
            depth = 0
            foreign = None  # (namespace, line) of an open block of another layer's namespace
            with open(path, encoding='utf-8', errors='replace') as f:
                for lineno, line in enumerate(f, 1):
                    m = NAMESPACE_OPEN.match(line)
                    if m:
                        ns, rest = m.group(1), m.group(2)
                        if depth == 0 and ns != own_ns:
                            if ns not in may_ns:
                                problems.append(f'src/{rel}:{lineno}: namespace {ns} in a file '
                                                f'of {own}, which may not use it')
                            else:
                                foreign = (ns, lineno)
                        if '}' not in rest:
                            depth += 1
                        continue
                    if NAMESPACE_CLOSE.match(line) or (foreign and line.startswith('}')):
                        depth = max(0, depth - 1)
                        if depth == 0:
                            foreign = None
                        continue
                    if foreign and not FORWARD_DECLARATION.match(line):
                        problems.append(f'src/{rel}:{foreign[1]}: namespace {foreign[0]} in a '
                                        f'file of {own}, whose code is namespace {own_ns}: '
                                        'only forward declarations may stand in another '
                                        'layer\'s namespace')
                        foreign = None
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    inc = m.group(1)
                    if os.path.exists(os.path.join(root, inc)) and '/' not in inc:
                        continue  # beside the file: its own folder
                    target = layer_of(folders, os.path.dirname(inc))
                    if target is None:
                        problems.append(f'src/{rel}:{lineno}: includes "{inc}", '
                                        'in no declared layer')
                    elif target not in allowed:
                        may = ', '.join(sorted(allowed - {own})) or 'nothing'
                        problems.append(f'src/{rel}:{lineno}: includes "{inc}": {own} may not '
                                        f'use {target}{" in its tests" if test else ""} '
                                        f'(it may use {may})')
    return problems


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    problems = check(sys.argv[1], sys.argv[2])
    for p in problems:
        print(p)
    if problems:
        print(f'{len(problems)} arrow(s) against the layers; see cmake/layers.cmake')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
