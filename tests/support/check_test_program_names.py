#!/usr/bin/env python3
"""Two test sources linked into one program must not define a type of the same name outside an anonymous
namespace. Such a type's inline members and its virtual table are merged by the linker without a word, so
one source's fake would quietly run the other's code.

    check_test_program_names.py MANIFEST

MANIFEST: one program per line, "name<TAB>source;source;...", written by the build (tests/CMakeLists.txt).
Exits 1 and names each clash. With --self-test, checks itself on planted sources."""
import os
import re
import sys
import tempfile

TYPE = re.compile(r"\b(class|struct|union|enum(?:\s+class|\s+struct)?)\s+([A-Za-z_]\w*)(?:\s+final)?\s*(?::[^;{()]*)?\{")
NAMESPACE = re.compile(r"\bnamespace\s*([A-Za-z_][\w:]*)?\s*\{\s*$")


def _without_comments_and_strings(text):
    """The text with comments, string and character literals blanked (raw strings included), lines kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == 'R' and i + 1 < n and text[i + 1] == '"' and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            open_paren = text.find("(", i + 2)
            delimiter = text[i + 2:open_paren]
            end = text.find(")" + delimiter + '"', open_paren)
            end = n if end < 0 else end + len(delimiter) + 2
            out.append('""' + "\n" * text.count("\n", i, end))
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def defined_types(path):
    """Qualified names of the types a source defines outside any anonymous namespace and outside any
    function or class body."""
    with open(path, encoding="utf-8", errors="replace") as source:
        text = _without_comments_and_strings(source.read())
    # Preprocessor lines (macros may hold braces) are left out.
    text = "\n".join("" if line.lstrip().startswith("#") else line for line in text.split("\n"))
    found = set()
    scopes = []  # one entry per open brace: a namespace name, None for an anonymous one, False for any other
    position = 0
    for match in re.finditer(r"[{}]", text):
        before = text[position:match.start()]
        position = match.end()
        at_namespace_scope = all(scope not in (None, False) for scope in scopes)
        if match.group() == "}":
            if scopes:
                scopes.pop()
            continue
        # What opens this brace: the text since the last ";", "{" or "}".
        opener = before[max(before.rfind(";"), 0):] + "{"
        namespace = NAMESPACE.search(opener.replace("\n", " "))
        if namespace:
            name = namespace.group(1)
            scopes.append(name if name else None)
            continue
        type_match = TYPE.search(opener.replace("\n", " "))
        if type_match and at_namespace_scope and type_match.end() == len(opener.replace("\n", " ")):
            prefix = "::".join(scope for scope in scopes if scope)
            found.add((prefix + "::" if prefix else "") + type_match.group(2))
        scopes.append(False)
    return found


def clashes(programs):
    problems = []
    for program, sources in programs:
        owners = {}
        for source in sources:
            for name in defined_types(source):
                owners.setdefault(name, []).append(source)
        for name, where in sorted(owners.items()):
            if len(where) > 1:
                problems.append(f"{program}: {name} is defined in " + " and ".join(sorted(where)))
    return problems


def read_manifest(path):
    programs = []
    with open(path, encoding="utf-8") as manifest:
        for line in manifest:
            line = line.rstrip("\n")
            if not line:
                continue
            program, _, sources = line.partition("\t")
            programs.append((program, [source for source in sources.split(";") if source]))
    return programs


def self_test():
    planted = {
        "a.cpp": "namespace {\nstruct Local { int x; };\n}\nclass FakeTransport : public Base {\n void f() { struct Inner {}; }\n};\n"
                 "TEST(A, B) { struct InTest { }; }\nnamespace Outer { struct Shared final { }; }\n",
        "b.cpp": "// class FakeTransport {\nconst char *text = \"struct Local {\";\nnamespace { struct Local {}; }\n"
                 "struct FakeTransport\n{\n};\nnamespace Outer {\nstruct Shared {};\n}\nauto raw = R\"x(class Nope {)x\";\n",
    }
    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for name, text in planted.items():
            path = os.path.join(folder, name)
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
            paths.append(path)
        found = clashes([("Planted_Tests", paths)])
    expected = {"FakeTransport", "Outer::Shared"}
    named = {problem.split(": ")[1].split(" is defined")[0] for problem in found}
    if named != expected:
        print(f"self-test: expected clashes {sorted(expected)}, found {sorted(named)}")
        return 1
    print("self-test: the planted clashes were found and nothing else")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    problems = clashes(read_manifest(sys.argv[1]))
    for problem in problems:
        print(problem)
    if problems:
        print("Rename one of each pair, or put it in an anonymous namespace: the linker keeps only one of them.")
        return 1
    print(f"no type is defined twice in one test program")
    return 0


if __name__ == "__main__":
    sys.exit(main())
