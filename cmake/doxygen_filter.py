#!/usr/bin/env python3
"""Doxygen input filter for the public headers.

The headers are written with plain // comments: the file opens with what it
is for and a short use, each declaration is preceded by its contract, and a
member may carry a short note after it. This filter hands Doxygen the same
text with those comments marked as documentation, so the headers keep their
style and the reference shows exactly what they say:

  - the opening comment becomes the file's documentation (\\file);
  - a comment on lines of its own documents the declaration after it; a
    comment written for a group ("Insert at the front / the back" over
    AddHead and AddTail, "Each ...", "Both ...", "Accessors. ...") also
    documents the declarations that follow it without a blank line or a
    comment of their own;
  - a comment after a declaration on the same line (and the comment lines
    aligned under it) documents that declaration;
  - lines of a comment indented by two spaces or more are kept as they are,
    in a code block (uses, tables), unless they open with "- " (a list);
    elsewhere the characters that Doxygen would read as commands or markup
    are escaped.

Line numbers are kept, so Doxygen's messages point at the real lines.
Usage (Doxygen's INPUT_FILTER): doxygen_filter.py HEADER
"""
import re
import sys

FULL = re.compile(r'^(\s*)//(?!/)(.*)$')
TRAIL = re.compile(r'^(.*?[;,}])(\s+)//(?!/)(.*)$')
DECL_END = re.compile(r'[;,}]\s*$')
GROUP = re.compile(r' / |^(Each|Both|Accessors)\b')
SPECIAL = re.compile(r'([\\@%<>#&$])')


def escape(text):
    """Escapes Doxygen's command and markup characters outside `code` and
    "quoted text" (Doxygen shows both as written)."""
    out = []
    quote = None
    for ch in text:
        if quote:
            out.append(ch)
            if ch == quote:
                quote = None
        elif ch in '`"':
            quote = ch
            out.append(ch)
        elif SPECIAL.match(ch):
            out.append('\\' + ch)
        else:
            out.append(ch)
    return ''.join(out)


def convert_block(bodies, indent, opening):
    """Turns the bodies of a run of // lines into /// lines. An indented run
    that opens with "- " is a list and stays prose; any other indented run
    goes into a code block. Keeps the number of lines."""
    prefix = indent + '///'
    out = []
    in_code = False
    in_list = False
    for i, body in enumerate(bodies):
        if opening and i == 0:
            out.append(prefix + ' \\file')
            continue
        indented = body.startswith('  ') and body.strip() != ''
        if indented and not in_code and not in_list:
            if body.strip().startswith('- '):
                in_list = True
            else:
                in_code = True
                if out and out[-1].strip() == '///':
                    out[-1] = prefix + ' \\code'
                elif out:
                    out[-1] = out[-1] + ' \\code'
                else:
                    out.append(prefix + ' \\code')
                    out.append(prefix + body[2:])
                    continue
        elif not indented and in_list:
            in_list = False
        elif not indented and in_code:
            out.append(prefix + ' \\endcode' + (escape(body) if body.strip() else ''))
            in_code = False
            continue
        if in_code:
            out.append(prefix + body[2:])
        elif in_list:
            out.append(prefix + ' ' + escape(body[2:]).lstrip(' ') if body.strip().startswith('- ')
                       else prefix + '   ' + escape(body.strip()))
        else:
            out.append(prefix + escape(body))
    if in_code:
        out[-1] = out[-1] + ' \\endcode'
    return out


def balanced(line):
    """A whole declaration on one line: braces, if any, open and close on it."""
    return line.count('{') == line.count('}') and line.strip() not in ('}', '};')


def one_line(bodies):
    """The comment as one line of prose, or None when it holds a code block."""
    if any(b.startswith('  ') and b.strip() for b in bodies):
        return None
    return ' '.join(escape(b.strip()) for b in bodies if b.strip())


def main(path):
    with open(path, encoding='utf-8') as f:
        src = f.read().split('\n')
    out = []
    i = 0
    seen_code = False
    trail_col = None
    group = None       # the last leading comment, as one line, while its run lasts
    group_first = False
    while i < len(src):
        line = src[i]
        m = FULL.match(line)
        if m:
            col = len(m.group(1))
            if trail_col is not None and col == trail_col:
                out.append(line[:col] + '///<' + escape(m.group(2)))
                i += 1
                continue
            indent = m.group(1)
            bodies = []
            while i < len(src):
                mm = FULL.match(src[i])
                if not mm or mm.group(1) != indent:
                    break
                bodies.append(mm.group(2))
                i += 1
            opening = not seen_code
            out.extend(convert_block(bodies, indent, opening))
            seen_code = True
            trail_col = None
            group = None if opening else one_line(bodies)
            if group and not GROUP.search(group):
                group = None
            group_first = True
            continue
        if line.strip() == '' or line.lstrip().startswith('#'):
            group = None
        elif line.strip() != '':
            seen_code = True
        t = TRAIL.match(line)
        if t and t.group(1).strip() in ('}', '};'):
            t = None  # the end of a namespace or class
        if t and t.group(1).count('"') % 2 == 0 and not line.lstrip().startswith('#'):
            out.append(t.group(1) + t.group(2) + '///<' + escape(t.group(3)))
            trail_col = len(t.group(1)) + len(t.group(2))
            group_first = False
        else:
            trail_col = None
            if group and DECL_END.search(line) and not group_first and balanced(line):
                out.append(line + '  ///< ' + group)
            else:
                out.append(line)
            if DECL_END.search(line):
                group_first = False
        i += 1
    sys.stdout.write('\n'.join(out))


if __name__ == '__main__':
    main(sys.argv[1])
