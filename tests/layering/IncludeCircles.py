#!/usr/bin/env python3
"""Refuses a circle in the include graph of the product's components.

A component is a header and its source: within one top folder (a library, tools, tests), the
files of the same name, wherever they lie under it ("engine/include/engine/Database.h" and
"engine/Database.cpp" are the component engine:Database); a header without a source of its own
whose name is a component's name and more belongs to that component ("RecordSetParts.h", say,
declaring what RecordSet.cpp defines, would be engine:RecordSet's). A component depends on
another when one of its files includes one of the other's headers. Run as

    IncludeCircles.py [--exclude FOLDER] ROOT...

over every C++ source and header under the roots (a root's name is its top folder); prints each
circle (a strongly connected component of two components or more, or a component including
itself through another name) and fails when there is one.
"""

import os
import re
import sys

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"')


def files_under(root, exclude):
    for folder, subfolders, names in os.walk(root):
        subfolders.sort()
        if exclude and os.path.commonpath([folder, exclude]) == exclude:
            subfolders[:] = []
            continue
        for name in sorted(names):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(folder, name)


def component(root, path):
    return os.path.basename(root) + ":" + os.path.splitext(os.path.basename(path))[0]


def main(arguments):
    exclude = None
    if len(arguments) >= 2 and arguments[0] == "--exclude":
        exclude = os.path.abspath(arguments[1])
        arguments = arguments[2:]
    roots = [os.path.abspath(root) for root in arguments]
    owner = {}  # file -> component
    for root in roots:
        for path in files_under(root, exclude):
            owner[path] = component(root, path)
    # A header without its own source joins the component whose name its name extends most.
    with_source = {c for p, c in owner.items() if p.endswith(".cpp")}
    for path, name in owner.items():
        if path.endswith(".h") and name not in with_source:
            root, stem = name.split(":")
            extended = [c for c in with_source
                        if c.split(":")[0] == root and stem.startswith(c.split(":")[1])]
            if extended:
                owner[path] = max(extended, key=len)
    headers = sorted((p, c) for p, c in owner.items() if p.endswith(".h"))

    def resolve(source, included):
        # Beside the including file first, then a header of the same root ending with the
        # name, then any header ending with it (another layer's interface).
        beside = os.path.normpath(os.path.join(os.path.dirname(source), included))
        if beside in owner:
            return owner[beside]
        suffix = os.sep + os.path.normpath(included)
        root = owner[source].split(":")[0]
        matches = [c for p, c in headers if p.endswith(suffix)]
        same_root = [c for c in matches if c.split(":")[0] == root]
        found = same_root or matches
        return found[0] if found else None  # a system or generated header

    edges = {c: set() for c in owner.values()}
    for path, name in owner.items():
        with open(path, encoding="utf-8", errors="replace") as text:
            for line in text:
                match = INCLUDE.match(line)
                if match:
                    target = resolve(path, match.group(1))
                    if target and target != name:
                        edges[name].add(target)

    # Tarjan's strongly connected components, iteratively.
    index, low, on_stack, stack, circles = {}, {}, set(), [], []
    counter = 0
    for start in sorted(edges):
        if start in index:
            continue
        work = [(start, iter(sorted(edges[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            advanced = False
            for successor in successors:
                if successor not in index:
                    index[successor] = low[successor] = counter
                    counter += 1
                    stack.append(successor)
                    on_stack.add(successor)
                    work.append((successor, iter(sorted(edges[successor]))))
                    advanced = True
                    break
                if successor in on_stack:
                    low[node] = min(low[node], index[successor])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                members = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    members.append(member)
                    if member == node:
                        break
                if len(members) > 1:
                    circles.append(sorted(members))

    for members in sorted(circles):
        inside = set(members)
        arrows = sorted(f"{a} -> {b}" for a in members for b in edges[a] if b in inside)
        print("Include circle: " + ", ".join(members) + " (" + "; ".join(arrows) + ")")
    return 1 if circles else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
