#!/usr/bin/env python3
"""Rewrites every quoted include of a project file to its path from the repository root
(`#include "cSplit.h"` becomes `#include "engine/cSplit.h"`), so that neither a reader nor the
layer script can take a header of the same name in another folder.

    scripts/include-paths.py [--build DIR] [--check] [ROOT]

A name is resolved the way the compiler resolves it today: the including file's own folder
first, then the include folders of the build's compile commands (DIR/compile_commands.json,
default ROOT/build or $ORVANE_BUILD_DIR), in their order, for every compile command that reaches
the file. Files no compile command reaches (fuzz targets of the fuzz build only, say) take the
one project file of that name; a name several files carry is then left as it is and reported.

Left alone: <...> includes, what resolves outside the tree or into a build folder (ui_*.h, moc
files, generated configuration), packaging/ and scripts/ (built against the installed headers,
or trees the script tests use), and the includes inside the headers a library installs (they
sit side by side in include/orvane there).

A second run changes nothing. --check writes nothing and fails when a file would change.
Exit status: 0 done, 1 something would change (--check), 2 an include could not be resolved
to one file (those are listed and left as they are).
"""
import argparse
import json
import os
import re
import shlex
import sys

INCLUDE = re.compile(r'^(\s*#\s*include\s*")([^"]+)(".*)$')
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.c', '.cc', '.inc')
SKIPPED_TOP = ('packaging', 'scripts', '.git')


def is_build_folder(root, path):
    return os.path.exists(os.path.join(path, 'CMakeCache.txt')) or (
        os.path.dirname(path) == root and os.path.basename(path).startswith('build'))


def project_files(root):
    """Every source of the tree, skipping build folders and the folders left alone."""
    files = []
    for folder, dirs, names in os.walk(root):
        if folder == root:
            dirs[:] = [d for d in dirs if d not in SKIPPED_TOP]
        dirs[:] = sorted(d for d in dirs if not d.startswith('.')
                         and not is_build_folder(root, os.path.join(folder, d)))
        files += [os.path.join(folder, n) for n in sorted(names) if n.endswith(SOURCE_SUFFIXES)]
    return files


def installed_headers(root):
    """The headers of orvane_install_library(... HEADERS ...) calls."""
    found = set()
    for folder, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith('.')
                   and not is_build_folder(root, os.path.join(folder, d))]
        if 'CMakeLists.txt' not in names:
            continue
        text = re.sub(r'#.*', '', open(os.path.join(folder, 'CMakeLists.txt')).read())
        for call in re.findall(r'orvane_install_library\(([^)]*)\)', text):
            words = call.split()
            if 'HEADERS' in words:
                for name in words[words.index('HEADERS') + 1:]:
                    found.add(os.path.normpath(os.path.join(folder, name)))
    return found


def search_folders(entry):
    """The -iquote and -I folders of a compile command, then its -isystem folders, in order."""
    args = entry['arguments'] if 'arguments' in entry else shlex.split(entry['command'])
    quote, system = [], []
    i = 0
    while i < len(args):
        a = args[i]
        for flag, into in (('-iquote', quote), ('-I', quote), ('-isystem', system), ('-idirafter', system)):
            if a == flag and i + 1 < len(args):
                into.append(args[i + 1])
                i += 1
                break
            if a.startswith(flag) and len(a) > len(flag):
                into.append(a[len(flag):])
                break
        i += 1
    base = entry['directory']
    return tuple(os.path.normpath(os.path.join(base, f)) for f in quote + system)


class Resolver:
    def __init__(self, root, build):
        self.root = root
        self.build = build
        self.files = project_files(root)
        self.file_set = set(self.files)
        self.installed = installed_headers(root)
        self.seen = {}  # (file, include) -> set of files the compiler takes
        self.problems = []

    def in_tree(self, path):
        if not path.startswith(self.root + os.sep):
            return False
        rel = os.path.relpath(path, self.root)
        top = rel.split(os.sep)[0]
        return top not in SKIPPED_TOP and not is_build_folder(self.root, os.path.join(self.root, top)) \
            and (self.build is None or not (path + os.sep).startswith(self.build + os.sep))

    def with_root(self, folders):
        # The build puts the tree's root among the include folders; before the build files
        # know it, it stands first, where the build puts it.
        return folders if self.root in folders else (self.root,) + folders

    def first_hit(self, including, name, folders):
        for folder in (os.path.dirname(including),) + folders:
            candidate = os.path.normpath(os.path.join(folder, name))
            if os.path.isfile(candidate):
                return candidate
        return None

    def walk(self, unit, folders):
        """Follows the includes of one compile command, recording what each one takes."""
        stack, visited = [unit], set()
        while stack:
            path = stack.pop()
            if path in visited:
                continue
            visited.add(path)
            try:
                lines = open(path, encoding='utf-8', errors='surrogateescape').read().split('\n')
            except OSError:
                continue
            for line in lines:
                m = INCLUDE.match(line)
                if not m:
                    continue
                hit = self.first_hit(path, m.group(2), folders)
                if hit is None:
                    continue
                self.seen.setdefault((path, m.group(2)), set()).add(hit)
                if self.in_tree(hit):
                    stack.append(hit)

    def read_compile_commands(self):
        db = os.path.join(self.build, 'compile_commands.json') if self.build else None
        if not db or not os.path.isfile(db):
            print(f'include-paths: no {db or "build folder"}; names are resolved by the tree alone',
                  file=sys.stderr)
            return
        units = {}
        for entry in json.load(open(db)):
            unit = os.path.normpath(os.path.join(entry['directory'], entry['file']))
            if self.in_tree(unit):
                units.setdefault(self.with_root(search_folders(entry)), set()).add(unit)
        for folders, group in units.items():
            for unit in sorted(group):
                self.walk(unit, folders)

    def by_tree(self, including, name):
        """Without a compile command: the own folder, else the one project file of that name."""
        own = os.path.normpath(os.path.join(os.path.dirname(including), name))
        if os.path.isfile(own):
            return {own}
        rooted = os.path.normpath(os.path.join(self.root, name))
        if rooted in self.file_set:
            return {rooted}
        suffix = os.sep + os.path.normpath(name)
        return {f for f in self.files if f.endswith(suffix)}

    def target(self, including, name):
        """The project file an include names, or None to leave it."""
        hits = self.seen.get((including, name))
        if hits is None:
            hits = self.by_tree(including, name)
            if not hits:
                return None
        project = {h for h in hits if self.in_tree(h)}
        if not project:
            return None
        if len(hits) > 1:
            where = ', '.join(sorted(os.path.relpath(h, self.root) for h in hits))
            self.problems.append(f'{os.path.relpath(including, self.root)}: "{name}" names {where}')
            return None
        return project.pop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('root', nargs='?', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
    parser.add_argument('--build', help='the build folder with compile_commands.json')
    parser.add_argument('--check', action='store_true', help='write nothing; fail when a file would change')
    args = parser.parse_args()
    root = os.path.realpath(args.root)
    build = args.build or os.environ.get('ORVANE_BUILD_DIR') or os.path.join(root, 'build')
    build = os.path.realpath(build) if os.path.isdir(build) else None

    resolver = Resolver(root, build)
    resolver.read_compile_commands()
    changed_files = changed_lines = 0
    for path in resolver.files:
        if path in resolver.installed:
            continue
        raw = open(path, 'rb').read()
        text = raw.decode('utf-8', errors='surrogateescape')
        lines = text.split('\n')
        changed = 0
        for i, line in enumerate(lines):
            m = INCLUDE.match(line)
            if not m:
                continue
            hit = resolver.target(path, m.group(2))
            if hit is None:
                continue
            wanted = os.path.relpath(hit, root)
            if wanted == m.group(2):
                continue
            # The own folder comes first: a file there under the new name would be taken instead.
            shadow = os.path.normpath(os.path.join(os.path.dirname(path), wanted))
            if os.path.isfile(shadow) and shadow != hit:
                resolver.problems.append(f'{os.path.relpath(path, root)}: "{wanted}" would name '
                                         f'{os.path.relpath(shadow, root)} from its folder')
                continue
            lines[i] = m.group(1) + wanted + m.group(3)
            changed += 1
        if changed:
            changed_files += 1
            changed_lines += changed
            if args.check:
                print(f'include-paths: {os.path.relpath(path, root)}: {changed} include(s) not by path')
            else:
                with open(path, 'wb') as out:
                    out.write('\n'.join(lines).encode('utf-8', errors='surrogateescape'))
    for problem in resolver.problems:
        print(f'include-paths: left as it is: {problem}', file=sys.stderr)
    verb = 'to rewrite' if args.check else 'rewritten'
    print(f'include-paths: {changed_lines} include(s) in {changed_files} file(s) {verb}')
    if resolver.problems:
        return 2
    return 1 if args.check and changed_lines else 0


if __name__ == '__main__':
    sys.exit(main())
