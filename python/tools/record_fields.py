"""Writes the field table of QCRECORD as C++ macro calls, read from the public header.

Every check group of the record becomes KXV_GROUP(member, Type) followed by one
KXV_FIELD(member, field, ctype, count) per field (anonymous structs and unions are flattened, as C
flattens them); top-level numbers become KXV_SCALAR(member, ctype, count). The C++ side turns each
call into offsetof/sizeof expressions, so the compiler, not this script, fixes every offset.

usage: record_fields.py qc.h OUTPUT
"""
import re
import sys

SCALARS = {"uint8_t", "uint16_t", "uint32_t", "uint64_t", "int32_t", "double", "float"}


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def struct_bodies(text):
    """typedef struct Name { ... } Name; -> {Name: body}, braces balanced."""
    out = {}
    for m in re.finditer(r"typedef\s+struct\s+(\w+)\s*\{", text):
        depth, i = 1, m.end()
        while depth:
            depth += {"{": 1, "}": -1}.get(text[i], 0)
            i += 1
        out[m.group(1)] = text[m.end():i - 1]
    return out


def members(body):
    """Flattened (type, name, count) of a struct body; nested anonymous aggregates are inlined."""
    result = []
    i = 0
    while i < len(body):
        m = re.compile(r"\s*(?:KX_EXTENSION\s+)?(struct|union)\s*\{").match(body, i)
        if m:
            depth, j = 1, m.end()
            while depth:
                depth += {"{": 1, "}": -1}.get(body[j], 0)
                j += 1
            inner = members(body[m.end():j - 1])
            result.extend(inner)
            i = body.index(";", j) + 1
            continue
        end = body.find(";", i)
        if end < 0:
            break
        decl = body[i:end].strip()
        i = end + 1
        if not decl:
            continue
        ctype, rest = decl.split(None, 1)
        for name in rest.split(","):
            name = name.strip()
            count = 1
            arr = re.match(r"(\w+)\s*\[(\d+)\]", name)
            if arr:
                name, count = arr.group(1), int(arr.group(2))
            result.append((ctype, name, count))
    return result


def main():
    text = strip_comments(open(sys.argv[1], encoding="utf-8").read())
    bodies = struct_bodies(text)
    lines = ["// Generated from include/kxvideo/qc.h by python/tools/record_fields.py; do not edit."]
    for ctype, name, count in members(bodies["QCRECORD"]):
        if ctype in SCALARS:
            lines.append(f"KXV_SCALAR({name}, {ctype}, {count})")
            continue
        lines.append(f"KXV_GROUP({name}, {ctype})")
        for ftype, fname, fcount in members(bodies[ctype]):
            if ftype in SCALARS:  # a named struct inside a union repeats fields listed beside it
                lines.append(f"KXV_FIELD({name}, {fname}, {ftype}, {fcount})")
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
