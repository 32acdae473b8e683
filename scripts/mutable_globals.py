#!/usr/bin/env python3
"""Finds the program's mutable globals by reading its source, without building it.

A mutable global is a variable that lives for the whole run and that code may change:
namespace-scope variables (also `static` ones and those of anonymous namespaces), static data
members of classes, and `static` or `thread_local` variables inside functions, unless they are
const or constexpr (a pointer counts as const only when the pointer itself is). Declarations
(`extern`, a static member declared in its class) are not counted: the definition is.

The program is main.cpp and the folders of layers.txt; tests/, tools/ and bench/ are not.

    scripts/mutable_globals.py [ROOT]     prints each one as "file:line name", then the count

scripts/check-layers holds the result to scripts/mutable-globals.txt.
"""
import os
import re
import subprocess
import sys
from dataclasses import dataclass

TOKEN = re.compile(
    r"""
    (?P<ws>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^()\\\s]{0,16})\(.*?\)(?P=delim)")
  | (?P<str>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
  | (?P<chr>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])+')
  | (?P<num>\.?\d(?:[\w.]|'(?=\w)|[eEpP][+-])*)
  | (?P<id>[A-Za-z_]\w*)
  | (?P<punct>::|->|\.\.\.|.)
    """, re.S | re.X)
DIRECTIVE = re.compile(r"^[ \t]*#(?:[^\n\\]|\\.)*", re.M | re.S)

CLASS_KEYS = {"class", "struct", "union", "enum"}
OPAQUE_CALLS = {"alignas", "decltype", "__attribute__", "noexcept", "sizeof", "alignof", "__declspec",
                "requires", "static_assert"}
KEYWORDS = {
    "alignas", "alignof", "auto", "bool", "char", "char8_t", "char16_t", "char32_t", "class", "const",
    "consteval", "constexpr", "constinit", "decltype", "double", "enum", "explicit", "extern", "float",
    "friend", "inline", "int", "long", "mutable", "noexcept", "operator", "register", "short", "signed",
    "static", "struct", "thread_local", "typename", "union", "unsigned", "virtual", "void", "volatile",
    "wchar_t", "final", "override",
}


@dataclass
class Token:
    kind: str
    text: str
    line: int


@dataclass
class Global:
    path: str
    line: int
    name: str  # qualified; a function's own variable is "Function()::name"


def qualify(scope, name):
    """The name within its enclosing scopes; an anonymous namespace adds nothing."""
    return "::".join([part for part in scope if part != "(anonymous)"] + [name])


def tokenize(text):
    # Directives go first, keeping their line breaks so that lines stay true.
    text = DIRECTIVE.sub(lambda m: "\n" * m.group(0).count("\n"), text)
    tokens = []
    line = 1
    for m in TOKEN.finditer(text):
        kind = m.lastgroup if m.lastgroup != "delim" else "raw"
        value = m.group(0)
        if kind not in ("ws", "comment"):
            if kind in ("raw", "str", "chr"):
                kind = "lit"
            tokens.append(Token(kind, value, line))
        line += value.count("\n")
    return tokens


class FileScanner:
    def __init__(self, path, tokens):
        self.path = path
        self.t = tokens
        self.found = []

    # --- helpers -------------------------------------------------------------------------

    def text(self, i):
        return self.t[i].text if i < len(self.t) else ""

    def skip_balanced(self, i):
        """i at an opening bracket; returns the index after its partner."""
        pairs = {"(": ")", "[": "]", "{": "}"}
        stack = [pairs[self.text(i)]]
        i += 1
        while i < len(self.t) and stack:
            s = self.text(i)
            if s in pairs:
                stack.append(pairs[s])
            elif s == stack[-1]:
                stack.pop()
            elif s in (")", "]", "}"):
                return i + 1  # unbalanced source: stop here rather than run away
            i += 1
        return i

    def skip_to_semicolon(self, i):
        while i < len(self.t) and self.text(i) != ";":
            if self.text(i) in ("(", "[", "{"):
                i = self.skip_balanced(i)
            elif self.text(i) == "}":
                return i
            else:
                i += 1
        return i + 1

    def skip_angles(self, i):
        """i at '<'; returns the index after its '>'."""
        depth = 0
        while i < len(self.t):
            s = self.text(i)
            if s == "<":
                depth += 1
            elif s == ">":
                depth -= 1
                if depth == 0:
                    return i + 1
            elif s in ("(", "[", "{"):
                i = self.skip_balanced(i)
                continue
            elif s in (";", "}"):
                return i
            i += 1
        return i

    # --- declarations --------------------------------------------------------------------

    def head(self, i):
        """Collects a declaration's tokens up to the first ';', '{', '=', ',' or ':' outside
        brackets and template arguments. Returns (tokens, index of the stop)."""
        out = []
        angle = 0
        after_operator = False
        while i < len(self.t):
            s = self.text(i)
            if s == "operator":
                after_operator = True
            if s in ("(", "[", "{") and not (s == "{" and angle == 0):
                if s == "[" and self.text(i + 1) == "[":  # an attribute
                    i = self.skip_balanced(i)
                    continue
                end = self.skip_balanced(i)
                out.extend(self.t[i:end])
                if s == "(":
                    after_operator = False
                i = end
                continue
            if not after_operator:
                if s == "<":
                    angle += 1
                elif s == ">" and angle > 0:
                    angle -= 1
            if angle == 0 and s in (";", "{", "=", ",", ":", "}"):
                return out, i
            out.append(self.t[i])
            i += 1
        return out, i

    @staticmethod
    def top_level(tokens):
        """The tokens outside brackets and template arguments, with their positions."""
        depth = angle = 0
        for k, tok in enumerate(tokens):
            s = tok.text
            if s in ("(", "["):
                depth += 1
            elif s in (")", "]"):
                depth -= 1
            elif depth == 0 and s == "<":
                angle += 1
            elif depth == 0 and s == ">" and angle > 0:
                angle -= 1
            elif depth == 0 and angle == 0:
                yield k, tok

    def function_paren(self, tokens):
        """Position of the parameter list's '(' when the head declares a function, else None."""
        top = list(self.top_level(tokens))
        texts = [tok.text for _, tok in top]
        if "operator" in texts:
            return ("function", -1)
        depth = angle = 0
        for k, tok in enumerate(tokens):
            s = tok.text
            if s in ("(", "["):
                if s == "(" and depth == 0 and angle == 0:
                    prev = tokens[k - 1].text if k else ""
                    if prev in OPAQUE_CALLS:
                        depth += 1
                        continue
                    j = k + 1
                    while j + 1 < len(tokens) and tokens[j].kind == "id" and tokens[j + 1].text == "::":
                        j += 2
                    if j < len(tokens) and tokens[j].text in ("*", "&", "&&", "^"):
                        return None  # a declarator in brackets: a pointer to a function or member
                    if prev and (tokens[k - 1].kind == "id" or prev == ">"):
                        if self.looks_like_arguments(tokens, k):
                            return ("init", k)
                        return ("function", k)
                    return None
                depth += 1
            elif s in (")", "]"):
                depth -= 1
            elif depth == 0 and s == "<":
                angle += 1
            elif depth == 0 and s == ">" and angle > 0:
                angle -= 1
        return None

    @staticmethod
    def looks_like_arguments(tokens, k):
        """A '(' after a name that holds a literal before any '=' is a direct initialisation."""
        depth = angle = 0
        for tok in tokens[k:]:
            if tok.text in ("(", "[", "{"):
                depth += 1
            elif tok.text in (")", "]", "}"):
                depth -= 1
                if depth == 0:
                    return False
            elif depth == 1 and tok.text == "<":
                angle += 1
            elif depth == 1 and tok.text == ">" and angle > 0:
                angle -= 1
            elif depth == 1 and angle == 0 and tok.text == "=":
                return False
            elif depth == 1 and angle == 0 and (tok.kind in ("lit", "num") or
                                                 tok.text in ("true", "false", "nullptr")):
                return True
        return False

    def skip_function_rest(self, i, name):
        """i after the head of a function; skips to the end of its declaration or body and
        scans the body for its own statics."""
        while i < len(self.t):
            s = self.text(i)
            if s == ";":
                return i + 1
            if s == "=":  # = default, = delete, = 0
                return self.skip_to_semicolon(i)
            if s == "{":
                end = self.skip_balanced(i)
                self.scan_body(i + 1, end - 1, name)
                return end
            if s == ":":  # member initialisers, then the body
                i += 1
                while i < len(self.t):
                    s = self.text(i)
                    if s == "(":
                        i = self.skip_balanced(i)
                    elif s == "<":
                        i = self.skip_angles(i)
                    elif s == "{" and (self.t[i - 1].kind == "id" or self.text(i - 1) == ">"):
                        i = self.skip_balanced(i)  # "member{value}"
                    elif s in ("{", ";", "}"):
                        break
                    else:
                        i += 1
                continue
            if s in ("(", "["):
                i = self.skip_balanced(i)
                continue
            if s == "}":
                return i
            i += 1
        return i

    def declared_name(self, tokens):
        """(name, position) of the declarator's name in tokens, or None. A qualified name, as in
        the definition of a static member, comes whole: "Class::member"."""
        k = len(tokens) - 1
        # trailing array bounds, and a pointer to a function: "(*name)(parameters)"
        while k >= 0 and tokens[k].text in ("]", ")"):
            close = tokens[k].text
            opener = "[" if close == "]" else "("
            depth = 0
            while k >= 0:
                if tokens[k].text == close:
                    depth += 1
                elif tokens[k].text == opener:
                    depth -= 1
                    if depth == 0:
                        break
                k -= 1
            if close == ")" and not (k > 0 and tokens[k - 1].text in (")", "]")):
                group = tokens[k + 1:]
                for j, tok in enumerate(group):
                    if tok.text in ("(", "["):
                        break
                    qualifier = j + 1 < len(group) and group[j + 1].text == "::"
                    if tok.kind == "id" and tok.text not in KEYWORDS and not qualifier:
                        return tok.text, k + 1 + j
                return None
            k -= 1
        while k >= 0 and (tokens[k].kind != "id" or tokens[k].text in KEYWORDS):
            if tokens[k].text in (">", ")", "]"):
                return None
            k -= 1
        if k < 0:
            return None
        name = tokens[k].text
        j = k
        while j >= 2 and tokens[j - 1].text == "::" and tokens[j - 2].kind == "id":
            name = tokens[j - 2].text + "::" + name
            j -= 2
        return name, k

    @staticmethod
    def is_const(prefix, shared_const, shared_constexpr):
        """prefix: the tokens before the name; shared_*: the shared specifiers' qualifiers."""
        if shared_constexpr or any(t.text == "constexpr" for t in prefix):
            return True
        depth = angle = 0
        last_star = -1
        consts = []
        for k, tok in enumerate(prefix):
            s = tok.text
            if s in ("(", "["):
                depth += 1
            elif s in (")", "]"):
                depth -= 1
            elif s == "<":
                angle += 1
            elif s == ">" and angle > 0:
                angle -= 1
            elif angle == 0:
                if s == "*":
                    last_star = k
                elif s == "const":
                    consts.append(k)
        if last_star >= 0:
            return any(k > last_star for k in consts)
        return shared_const or bool(consts)

    def declaration(self, i, scope, kind):
        """Reads one declaration at namespace or class scope from i; returns the index after it.
        scope: list of enclosing names; kind: 'ns' or 'class'."""
        start = i
        tokens, stop = self.head(i)
        texts = [t.text for t in tokens]
        if not tokens and self.text(stop) in (";", ","):
            return stop + 1
        first = texts[0] if texts else ""
        if first in ("using", "typedef", "static_assert", "asm") or texts[:2] == ["extern", "template"]:
            return self.skip_to_semicolon(start)
        if first == "template":
            j = start + 1
            if self.text(j) == "<":
                j = self.skip_angles(j)
            return self.declaration(j, scope, kind)
        if first == "friend":
            return self.declaration(start + 1, scope, kind)
        if kind == "class" and texts in (["public"], ["private"], ["protected"]) and self.text(stop) == ":":
            return stop + 1

        top_texts = [tok.text for _, tok in self.top_level(tokens)]
        key = next((t for t in top_texts if t in CLASS_KEYS), None)
        if key and self.text(stop) in ("{", ":") and "(" not in top_texts:
            return self.class_definition(start, tokens, stop, scope, kind, key)
        if key and self.text(stop) == ";" and len([t for t in top_texts if t not in KEYWORDS and t != "::"]) <= 1:
            return stop + 1  # a forward declaration

        paren = self.function_paren(tokens)
        if paren is not None and paren[0] == "init":
            return self.variables(start, tokens[:paren[1]], stop, scope, kind, texts)
        if paren is not None:
            paren = paren[1]
            named = self.declared_name(tokens[:paren]) if paren >= 0 else None
            fname = qualify(scope, named[0] if named else "operator")
            return self.skip_function_rest(stop, fname)

        return self.variables(start, tokens, stop, scope, kind, texts)

    def variables(self, start, tokens, stop, scope, kind, texts):
        """A variable declaration whose first declarator is in tokens, ended at stop."""
        shared_static = "static" in texts
        is_extern = "extern" in texts
        thread = "thread_local" in texts
        named = self.declared_name(tokens)
        if named is None:
            return self.skip_to_semicolon(start)
        name, pos = named
        prefix = tokens[:pos]
        # The shared specifiers: the first declarator's prefix up to its first '*' or '&'.
        cut = next((k for k, tok in self.top_level(prefix) if tok.text in ("*", "&", "&&")), len(prefix))
        shared = prefix[:cut]
        shared_const = any(tok.text == "const" for _, tok in self.top_level(shared))
        shared_constexpr = any(tok.text == "constexpr" for _, tok in self.top_level(shared))
        declarators = [(name, prefix, tokens[pos].line)]
        i = stop
        while True:
            s = self.text(i)
            if s in ("=", "{", "("):
                if s == "=":
                    i += 1
                while i < len(self.t) and self.text(i) not in (",", ";", "}"):
                    if self.text(i) in ("(", "[", "{"):
                        end = self.skip_balanced(i)
                        if self.text(i) == "{":  # a lambda's body may hold statics of its own
                            self.scan_body(i + 1, end - 1, qualify(scope, declarators[-1][0]))
                        i = end
                    else:
                        i += 1
                s = self.text(i)
            if s == ":":  # a bit-field
                i += 1
                while i < len(self.t) and self.text(i) not in (",", ";", "}"):
                    i += 1
                s = self.text(i)
            if s != ",":
                break
            more, i = self.head(i + 1)
            got = self.declared_name(more)
            if got:
                declarators.append((got[0], shared + more[:got[1]], more[got[1]].line))
        end = i + 1 if self.text(i) == ";" else i

        for dname, dprefix, line in declarators:
            if self.is_const(dprefix, shared_const, shared_constexpr):
                continue
            if kind == "class":
                # Only a static member is a global; its definition outside the class is the
                # one counted unless the member is inline.
                if not (shared_static or thread) or ("inline" not in texts and not thread):
                    continue
            elif is_extern and self.text(stop) != "=":
                continue
            self.found.append(Global(self.path, line, qualify(scope, dname)))
        return end

    def class_definition(self, start, tokens, stop, scope, kind, key):
        top = [tok for _, tok in self.top_level(tokens)]
        at = next(k for k, tok in enumerate(top) if tok.text == key)
        names = [tok.text for tok in top[at + 1:] if tok.kind == "id" and tok.text not in KEYWORDS]
        cname = names[0] if names else "(anonymous)"
        i = stop
        if self.text(i) == ":":
            while i < len(self.t) and self.text(i) not in ("{", ";"):
                i = self.skip_balanced(i) if self.text(i) in ("(", "[") else i + 1
        if self.text(i) != "{":
            return i + 1
        end = self.skip_balanced(i)
        if key != "enum":
            self.scope_body(i + 1, end - 1, scope + [cname], "class")
        # Declarators after the body: "struct { ... } x;"
        if self.text(end) == ";":
            return end + 1
        rest, rstop = self.head(end)
        shared = [t for t in tokens if t.text in ("static", "const", "constexpr", "extern", "thread_local", "inline")]
        return self.variables(end, shared + rest, rstop, scope, kind, [t.text for t in shared + rest])

    def scope_body(self, i, end, scope, kind):
        while i < end:
            s = self.text(i)
            if s == ";":
                i += 1
                continue
            if s == "namespace":
                j = i + 1
                parts = []
                while j < end and self.text(j) not in ("{", ";", "="):
                    if self.t[j].kind == "id" and self.text(j) != "inline":
                        parts.append(self.text(j))
                    j += 1
                if self.text(j) == "{":
                    close = self.skip_balanced(j)
                    self.scope_body(j + 1, close - 1, scope + (parts or ["(anonymous)"]), "ns")
                    i = close
                else:
                    i = self.skip_to_semicolon(j)
                continue
            if s == "inline" and self.text(i + 1) == "namespace":
                i += 1
                continue
            if s == "extern" and self.t[i + 1].kind == "lit" and self.text(i + 2) == "{":
                close = self.skip_balanced(i + 2)
                self.scope_body(i + 3, close - 1, scope, kind)
                i = close
                continue
            before = i
            i = self.declaration(i, scope, kind)
            if i <= before:
                i = before + 1

    def scan_body(self, i, end, fname):
        """Finds a function's own static and thread_local variables."""
        while i < end:
            s = self.text(i)
            if s in ("static", "thread_local") and self.text(i - 1) in (";", "{", "}", ")", "]", ":"):
                tokens, stop = self.head(i)
                paren = self.function_paren(tokens)
                if paren is not None and paren[0] == "init":
                    tokens = tokens[:paren[1]]
                    paren = None
                if paren is None:
                    nxt = self.variables(i, tokens, stop, [fname + "()"], "fn", [t.text for t in tokens])
                    i = max(nxt, i + 1)
                    continue
            i += 1

    def run(self):
        self.scope_body(0, len(self.t), [], "ns")
        return self.found


def program_files(root):
    with open(os.path.join(root, "layers.txt")) as f:
        layers = [ln.strip() for ln in f if ln.strip() and not ln.startswith("#")]
    try:
        files = subprocess.run(["git", "-C", root, "ls-files", "*.cpp", "*.h"], capture_output=True, text=True,
                               check=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        files = []
        for dirpath, _, names in os.walk(root):
            for n in names:
                if n.endswith((".cpp", ".h")):
                    files.append(os.path.relpath(os.path.join(dirpath, n), root))
    return sorted(p for p in files if p == "main.cpp" or p.split("/", 1)[0] in layers)


def scan_file(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        return FileScanner(path, tokenize(f.read())).run()


def find_globals(root):
    found = []
    for path in program_files(root):
        found.extend(scan_file(root, path))
    return found


LIST = "scripts/mutable-globals.txt"

# What the counter must see in each snippet, checked before every count so that a change to it
# cannot quietly miss a kind of global.
SELF_TEST = [
    ("int a = 0; static int b; thread_local int c;", ["a", "b", "c"]),
    ("namespace { bool d = false; } namespace n { QString e; }", ["d", "n::e"]),
    ("const int k = 1; constexpr int l = 2; extern int m; const char* const p = \"x\";", []),
    ("const char* q = nullptr; std::vector<int> r1, r2;", ["q", "r1", "r2"]),
    ("std::function<void(const X&)> hook; void (*fp)(int) = nullptr;", ["hook", "fp"]),
    ("plat::KeyPoll poll(plat::VK_Escape, 50); int f(int x); int g(std::array<int, 3> a);", ["poll"]),
    ("void h() { static int s = 0; static const int t = 1; static constexpr int u = 2; }", ["h()::s"]),
    ("T* Make() { static auto* v = new T; return v; }", ["Make()::v"]),
    ("struct A { static int w; static inline int x = 0; static constexpr int y = 1; int z;"
     "  static A* New(); void F() { static int i; } };", ["A::x", "A::F()::i"]),
    ("int A::w = 0; Foo::Foo() : a_(1), b_{2} { static int j; }", ["A::w", "Foo::Foo()::j"]),
    ("class B; struct C { int x; }; enum class E { P, Q }; using U = int; template <class T> T Id(T t);", []),
    ("static struct { int n; } anon; QHash<QString, QString> map;", ["anon", "map"]),
    ("const auto kMake = [] { static int made = 0; return ++made; };", ["kMake()::made"]),
]


def self_test():
    """The snippets the counter misreads, as problem lines."""
    problems = []
    for snippet, expected in SELF_TEST:
        got = [g.name for g in FileScanner("snippet", tokenize(snippet)).run()]
        if got != expected:
            problems.append(f"the counter misreads {snippet!r}: finds {got}, not {expected}")
    return problems


def read_list(root):
    """{(path, name): line number} of the list, and the problems with its lines."""
    entries = {}
    problems = []
    with open(os.path.join(root, LIST), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = line.split(None, 2)
            if len(fields) < 3:
                problems.append(f"{LIST}:{number}: a line is: file, name, and why it is global")
                continue
            key = (fields[0], fields[1])
            if key in entries:
                problems.append(f"{LIST}:{number}: names {fields[1]} in {fields[0]} again (line {entries[key]})")
            entries[key] = number
    return entries, problems


def check(root):
    """Problem lines: a mutable global the list does not name, a line for one that is gone."""
    problems = self_test()
    found = find_globals(root)
    listed, list_problems = read_list(root)
    problems += list_problems
    seen = set()
    for g in found:
        seen.add((g.path, g.name))
        if (g.path, g.name) not in listed:
            problems.append(f"{g.path}:{g.line}: {g.name} is a mutable global that {LIST} does not name. Make it a "
                            f"member of a state struct, a local or const; or, if it has to stay, add the line\n"
                            f"    {g.path} {g.name} <who may touch it, and why it is global>")
    for (path, name), number in sorted(listed.items(), key=lambda item: item[1]):
        if (path, name) not in seen:
            problems.append(f"{LIST}:{number}: names {name} in {path}, which is no longer a mutable global there; "
                            f"remove the line")
    return problems, len(found)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    problems = self_test()
    for problem in problems:
        print("mutable_globals: " + problem, file=sys.stderr)
    found = find_globals(root)
    for g in found:
        print(f"{g.path}:{g.line} {g.name}")
    print(f"{len(found)} mutable globals")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
