#!/usr/bin/env python3
"""Doxygen input filter for the public headers.

The headers are written with plain // comments: the file opens with what it
is for and a short use, each declaration is preceded by its contract, and a
member may carry a short note after it. This filter hands Doxygen the same
text with those comments marked as documentation, so the headers keep their
style and the reference shows exactly what they say:

  - the opening comment becomes the file's documentation (\\file);
  - a comment on lines of its own becomes the documentation of what follows;
  - a comment after a declaration on the same line (and the comment lines
    aligned under it) becomes the documentation of that declaration;
  - lines of a comment indented by two spaces or more (uses, tables, lists)
    are kept as they are, in a code block.

Line numbers are kept, so Doxygen's messages point at the real lines.
Usage (Doxygen's INPUT_FILTER): doxygen_filter.py HEADER
"""
import re
import sys

FULL = re.compile(r'^(\s*)//(?!/)(.*)$')
TRAIL = re.compile(r'^(.*?[;,])(\s*)//(?!/)(.*)$')


def in_string(code):
    return code.count('"') % 2 == 1


def convert_block(lines, indent, opening):
    """Turns the bodies of a run of // lines into /// lines, with \\code
    around the indented runs. Keeps the number of lines."""
    out = []
    in_code = False
    for i, body in enumerate(lines):
        prefix = indent + '///'
        if opening and i == 0:
            out.append(prefix + ' \\file')
            continue
        is_code = body.startswith('  ') and body.strip() != ''
        if is_code and not in_code:
            # the previous line (blank in these headers) takes the \code
            if out and out[-1].strip() == '///':
                out[-1] = prefix + ' \\code'
            else:
                out[-1] = out[-1] + ' \\code' if out else prefix + ' \\code'
            in_code = True
        elif not is_code and in_code:
            if out[-1].strip() == '///' or body.strip() == '':
                pass
            out.append(prefix + ' \\endcode' + (body if body.strip() else ''))
            in_code = False
            continue
        text = body[2:] if in_code and body.startswith('  ') else body
        out.append(prefix + text)
    if in_code:
        out[-1] = out[-1] + ' \\endcode'
    return out


def main(path):
    with open(path, encoding='utf-8') as f:
        src = f.read().split('\n')
    out = []
    i = 0
    seen_code = False
    trail_col = None
    depth_body = 0  # brace depth inside inline function bodies (not classes)
    while i < len(src):
        line = src[i]
        m = FULL.match(line)
        if m:
            col = len(m.group(1))
            if trail_col is not None and col == trail_col:
                out.append(line[:col] + '///<' + m.group(2))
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
            out.extend(convert_block(bodies, indent, not seen_code))
            seen_code = True
            trail_col = None
            continue
        seen_code = seen_code or line.strip() != ''
        t = TRAIL.match(line)
        if t and not in_string(t.group(1)) and not line.lstrip().startswith('#'):
            out.append(t.group(1) + t.group(2) + '///<' + t.group(3))
            trail_col = len(t.group(1)) + len(t.group(2))
        else:
            out.append(line)
            trail_col = None
        i += 1
    sys.stdout.write('\n'.join(out))


if __name__ == '__main__':
    main(sys.argv[1])
