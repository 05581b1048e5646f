#!/usr/bin/env python3
"""Puts the sources of a target into batches for a unity build, so that no two sources of one batch declare
the same file-local name.

    unity_groups.py SIZE LIST OUTPUT

LIST holds lines "target<TAB>source"; OUTPUT gets lines "target<TAB>source<TAB>group". A unity build compiles
the sources of a batch as one translation unit, so the names each source keeps to itself (an anonymous
namespace's functions, types and constants, static functions, aliases, macros) meet the names of its
neighbours: the same name twice is an error, and two functions of one name with different parameters
quietly become overloads of each other. Each source is read for such names, and a source joins the most
recent batch of its target that has room and none of its names; sources keep their order otherwise, so
that a batch holds neighbours that share their headers.
"""
import json
import os
import re
import sys

KEYWORDS = {
    "if", "for", "while", "switch", "catch", "return", "sizeof", "alignof", "decltype", "static_assert",
    "noexcept", "requires", "operator", "new", "delete", "throw", "co_await", "co_return", "co_yield",
    "Q_UNUSED", "Q_ASSERT", "Q_EMIT", "emit", "defined",
}
IDENTIFIER = re.compile(r"[A-Za-z_]\w*")
# How many batches back a source may go to find one without its names.
OPEN_BATCHES = 4


_LEXEMES = re.compile(
    r"(?P<line>//[^\n]*)"
    r"|(?P<block>/\*.*?\*/)"
    r"|(?P<raw>\bR\"(?P<delimiter>[^(\s\"]{0,16})\(.*?\)(?P=delimiter)\")"
    r"|(?P<string>\"(?:\\.|[^\"\\\n])*\")"
    r"|(?P<separator>(?<=[0-9A-Fa-f])'(?=[0-9A-Fa-f]))"
    r"|(?P<char>'(?:\\.|[^'\\\n])*')"
    r"|(?P<directive>^[ \t]*#(?:\\\n|[^\n])*)",
    re.S | re.M)


def stripped(text):
    """The text with comments and literals blanked; preprocessor lines kept apart (returned second)."""
    directives = []

    def blank(match):
        kind = match.lastgroup
        if kind == "directive":
            directives.append(match.group())
            return "\n" * match.group().count("\n")
        if kind == "separator":
            return ""
        if kind in ("line", "block"):
            return " " + "\n" * match.group().count("\n")
        if kind in ("raw", "delimiter"):
            return '""' + "\n" * match.group().count("\n")
        return match.group()[0] * 2

    return _LEXEMES.sub(blank, text), directives


def _last_name_before_parameters(chunk):
    """The unqualified name of a function declared or defined by a chunk that ends in its parameter list."""
    depth = 0
    for index in range(len(chunk) - 1, -1, -1):
        ch = chunk[index]
        if ch == ")":
            depth += 1
        elif ch == "(":
            depth -= 1
            if depth == 0:
                before = chunk[:index].rstrip()
                match = re.search(r"(~?[A-Za-z_]\w*)\s*(<[^<>()]*>)?$", before)
                if not match:
                    return None
                name = match.group(1)
                start = match.start(1)
                if before[:start].rstrip().endswith(("::", ".", "->")) or name in KEYWORDS:
                    return None
                return name
    return None


def _top_level_assignment(flat):
    """Where a declaration's "=" stands outside brackets, or None."""
    depth = 0
    for index, ch in enumerate(flat):
        if ch in "(<[":
            depth += 1
        elif ch in ")>]":
            depth = max(depth - 1, 0)
        elif ch == "=" and depth == 0:
            before = flat[index - 1] if index else ""
            after = flat[index + 1] if index + 1 < len(flat) else ""
            if before not in "=!<>+-*/%&|^" and after != "=":
                return index
    return None


def file_local_names(text):
    code, directives = stripped(text)
    names = set()
    for directive in directives:
        match = re.match(r"#\s*define\s+([A-Za-z_]\w*)", directive)
        if match:
            names.add("#" + match.group(1))
    scopes = []  # per open brace: "named", "anonymous", "other", or "inner" (braces inside parentheses)
    start = 0
    parentheses = 0
    for match in re.finditer(r"[{}();]", code):
        mark = match.group()
        if mark == "(":
            parentheses += 1
            continue
        if mark == ")":
            parentheses = max(parentheses - 1, 0)
            continue
        if mark == "}":
            if scopes and scopes.pop() == "inner":
                continue
            start = match.end()
            parentheses = 0
            continue
        if parentheses > 0:
            # A brace of a default argument or an initialiser inside a parameter list: part of this chunk.
            if mark == "{":
                scopes.append("inner")
            continue
        if scopes and scopes[-1] == "inner":
            continue
        chunk = code[start:match.start()]
        start = match.end()
        at_namespace_scope = all(scope in ("named", "anonymous") for scope in scopes)
        flat = " ".join(chunk.split())
        if mark == "{":
            namespace = re.search(r"(?:^|\s)(inline\s+)?namespace\s*([\w:]*)\s*$", flat)
            if namespace:
                scopes.append("named" if namespace.group(2) else "anonymous")
                continue
            if re.search(r'extern\s*""$', flat):
                scopes.append("named")
                continue
            scopes.append("other")
        if not at_namespace_scope or not flat:
            continue
        local = "anonymous" in scopes or re.match(r"(template\s*<[^>]*>\s*)?(static|constexpr|const)\b", flat)
        alias = re.match(r"(?:template\s*<.*>\s*)?using\s+([A-Za-z_]\w*)\s*=", flat) or \
            re.match(r"namespace\s+([A-Za-z_]\w*)\s*=", flat)
        if alias:
            names.add(alias.group(1))
            continue
        if flat.startswith(("using ", "template class", "extern template", "friend ")):
            continue
        kind = re.search(r"\b(class|struct|union|enum(?:\s+class|\s+struct)?)\s+([A-Za-z_]\w*)(\s+final)?\s*(:(?!:)[^{]*)?$", flat) \
            if mark == "{" else re.match(r"(?:template\s*<.*>\s*)?(class|struct|union|enum(?:\s+class|\s+struct)?)\s+([A-Za-z_]\w*)$", flat)
        if kind:
            names.add(kind.group(2))
            continue
        if not local:
            continue
        # A variable (with an initialiser after "=", or braces), or a function (declared or defined).
        equals = _top_level_assignment(flat)
        if equals is None:
            head = re.sub(r"\b(const|noexcept|override|final|mutable)\b|->.*$", " ", flat).rstrip()
            if head.endswith(")"):
                name = _last_name_before_parameters(head)
                if name and re.fullmatch(r"[A-Z][A-Z0-9_]+", name):
                    # A macro: only those that declare a name count (TEST(...) and the like declare none
                    # that a neighbour could meet).
                    arguments = head[head.find("(", head.rfind(name)) + 1:-1].split(",")
                    if name.startswith("Q_GLOBAL_STATIC") and len(arguments) > 1:
                        names.add(arguments[1].strip())
                    elif name == "Q_LOGGING_CATEGORY":
                        names.add(arguments[0].strip())
                elif name:
                    names.add(name)
                continue
            declaration = flat
        else:
            declaration = flat[:equals]
        declaration = re.sub(r"\[[^\]]*\]\s*$", "", declaration.rstrip()).rstrip()
        variable = re.search(r"([A-Za-z_]\w*)$", declaration)
        if variable and variable.group(1) not in KEYWORDS and len(declaration.split()) >= 2:
            names.add(variable.group(1))
    return names


def unqualified_uses(text):
    """The identifiers a source names without a qualifier (not after ".", "->" or "::")."""
    code, _ = stripped(text)
    return {match.group(1) for match in re.finditer(r"(?<![\w.:>])([A-Za-z_]\w*)", code)}


def groups(sources, size, names_of, uses_of):
    """Batches in which no source declares a name that another declares too, or names without a qualifier
    (which a neighbour's file-local name of that spelling would capture or make ambiguous)."""
    batches = []  # [declared names, names used unqualified, count, index]
    assignment = []
    for source in sources:
        names = names_of(source)
        uses = uses_of(source)
        chosen = None
        for batch in reversed(batches[-OPEN_BATCHES:]):
            if batch[2] < size and not (batch[0] & names) and not (batch[0] & uses) and not (batch[1] & names):
                chosen = batch
                break
        if chosen is None:
            chosen = [set(), set(), 0, len(batches)]
            batches.append(chosen)
        chosen[0] |= names
        chosen[1] |= uses - names
        chosen[2] += 1
        assignment.append((source, chosen[3]))
    return assignment


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    size = int(sys.argv[1])
    targets = {}
    with open(sys.argv[2], encoding="utf-8") as listing:
        for line in listing:
            line = line.rstrip("\n")
            if line:
                target, _, source = line.partition("\t")
                targets.setdefault(target, []).append(source)
    # What each source declares and uses, kept beside the output and reused while the source is unchanged:
    # the build configures before every build, and reading every source again cost seconds.
    cache_path = sys.argv[3] + ".cache.json"
    try:
        with open(cache_path, encoding="utf-8") as stored:
            kept = json.load(stored)
    except (FileNotFoundError, ValueError):
        kept = {}
    cache = {}

    def read(source):
        if source not in cache:
            status = os.stat(source)
            stamp = [status.st_mtime_ns, status.st_size]
            entry = kept.get(source)
            if entry and entry["stamp"] == stamp:
                cache[source] = (set(entry["names"]), set(entry["uses"]))
            else:
                with open(source, encoding="utf-8", errors="replace") as text:
                    content = text.read()
                names = file_local_names(content)
                cache[source] = (names, unqualified_uses(content) - names)
            kept[source] = {"stamp": stamp, "names": sorted(cache[source][0]), "uses": sorted(cache[source][1])}
        return cache[source]

    def names_of(source):
        return read(source)[0]

    def uses_of(source):
        return read(source)[1]

    lines = []
    for target, sources in targets.items():
        for source, index in groups(sources, size, names_of, uses_of):
            lines.append(f"{target}\t{source}\t{target}_{index}\n")
    text = "".join(lines)
    with open(cache_path, "w", encoding="utf-8") as stored:
        json.dump({source: kept[source] for source in cache}, stored)
    # Written only when it changes, so that a configure leaves an unchanged build as it was.
    try:
        with open(sys.argv[3], encoding="utf-8") as old:
            if old.read() == text:
                return 0
    except FileNotFoundError:
        pass
    with open(sys.argv[3], "w", encoding="utf-8") as out:
        out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
