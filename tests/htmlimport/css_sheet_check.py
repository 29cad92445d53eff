#!/usr/bin/env python3
"""Checks the import's style rules against tinycss2.

css_sheet_check.py check SHEET RULES

SHEET is a style sheet; RULES is what the import made of it, one rule a
line: selector chain, tab, declaration text, then per declaration that the
import's reader made of the text a tab, its name, byte 0x1f and its value.

Every rule of SHEET whose selectors are all element, class, element.class or
descendant chains of these must give, in order, one line per selector with
the rule's declaration text and declarations (white space aside); other
rules may give any lines. The import skips @import, @charset and
@font-face, and of an @media (or other) block it loses the first rule and
reads the rest as ordinary rules: the expected side does the same.
Prints "ok" or "FAIL: ..." lines.
"""
import re
import sys

try:
    import tinycss2
except ImportError:
    print("FAIL: python3-tinycss2 is missing: run scripts/install-deps")
    sys.exit(1)

COMPOUND = re.compile(r"^([A-Za-z][A-Za-z0-9]*)?(\.[A-Za-z0-9]+)?$")


def squash(text):
    return re.sub(r"\s+", "", text)


def selector_chain(tokens):
    """The chain of a selector ("div p.x"), or None when unsupported."""
    text = tinycss2.serialize(tokens).strip()
    if not text:
        return None
    parts = text.split()
    for part in parts:
        m = COMPOUND.match(part)
        if not m or not (m.group(1) or m.group(2)):
            return None
    return " ".join(parts)


def split_commas(prelude):
    groups, current = [], []
    for token in prelude:
        if token.type == "literal" and token.value == ",":
            groups.append(current)
            current = []
        else:
            current.append(token)
    groups.append(current)
    return groups


def declarations(content):
    out = []
    for d in tinycss2.parse_declaration_list(content, skip_comments=True, skip_whitespace=True):
        if d.type != "declaration":
            continue
        value = tinycss2.serialize(d.value) + (" !important" if d.important else "")
        out.append((d.lower_name, squash(value)))
    return out


def expected_groups(rules, top=True):
    groups = []
    for rule in rules:
        if rule.type == "at-rule":
            if rule.content is None:
                continue  # a statement: @import, @charset
            inner = [r for r in tinycss2.parse_stylesheet(tinycss2.serialize(rule.content), skip_comments=True,
                                                          skip_whitespace=True)
                     if r.type in ("qualified-rule", "at-rule")]
            groups.extend(expected_groups(inner[1:], False))
            continue
        if rule.type != "qualified-rule":
            continue
        chains = [selector_chain(g) for g in split_commas(rule.prelude)]
        text = squash(tinycss2.serialize(rule.content))
        decls = declarations(rule.content)
        if all(chains):
            groups.append(("exact", [(c, text, decls) for c in chains]))
        else:
            groups.append(("any", []))
    return groups


def our_lines(path):
    lines = []
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for raw in f.read().split("\n"):
            if not raw:
                continue
            fields = raw.split("\t")
            decls = []
            for field in fields[2:]:
                name, _, value = field.partition("\x1f")
                parsed = tinycss2.parse_component_value_list(value)
                decls.append((name.lower(), squash(tinycss2.serialize(parsed))))
            text = tinycss2.serialize(tinycss2.parse_component_value_list(fields[1]))
            lines.append((" ".join(fields[0].split()), squash(text), decls))
    return lines


def main():
    if len(sys.argv) != 4 or sys.argv[1] != "check":
        print("usage: css_sheet_check.py check SHEET RULES")
        return 2
    with open(sys.argv[2], encoding="utf-8") as f:
        sheet = f.read()
    rules = tinycss2.parse_stylesheet(sheet, skip_comments=True, skip_whitespace=True)
    groups = expected_groups(rules)
    ours = our_lines(sys.argv[3])
    failures = []
    at = 0
    exact_total = 0
    for index, (kind, lines) in enumerate(groups):
        if kind == "any":
            # Lines up to the next exact group's first line belong here.
            following = next((g[1][0] for g in groups[index + 1:] if g[0] == "exact"), None)
            while at < len(ours) and (following is None or ours[at][0] != following[0]):
                at += 1
            continue
        for want in lines:
            exact_total += 1
            if at >= len(ours):
                failures.append("missing rule %r" % (want[0],))
                continue
            got = ours[at]
            at += 1
            if got[0] != want[0]:
                failures.append("selector %r, expected %r" % (got[0], want[0]))
            elif got[1] != want[1]:
                failures.append("%s: text %r, expected %r" % (want[0], got[1], want[1]))
            elif got[2] != want[2]:
                failures.append("%s: declarations %r, expected %r" % (want[0], got[2], want[2]))
    if at < len(ours):
        failures.append("extra rules from %r on" % (ours[at][0],))
    if exact_total == 0:
        failures.append("no rule to compare")
    for line in failures:
        print("FAIL: " + line)
    if not failures:
        print("ok %d" % exact_total)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
