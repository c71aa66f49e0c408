#!/usr/bin/env python3
"""Writes the device census's record of the vkwmxz_ calls: for every function
the adapter's header declares, a __wrap_ function that calls the real one
and notes the call with its arguments (the linker's --wrap sends the device
classes' calls through it), and the compiler driver options that have the linker wrap them.

    legacycalls.py <vkwmxz.h> <out.cpp> <out.rsp>
"""
import re
import sys


def declarations(header):
    text = open(header, encoding="utf-8").read()
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r"^\s*#[^\n]*", "", text, flags=re.M)
    for ret, name, params in re.findall(r"(\w+)\s+(vkwmxz_\w+)\s*\(([^;{)]*)\)\s*;", text):
        parts = []
        for p in params.split(","):
            p = " ".join(p.split())
            if not p or p == "void":
                continue
            m = re.match(r"(.*?)\s*(\w+)(\[\])?$", p)
            ptype = m.group(1).strip() + ("*" if m.group(3) else "")
            parts.append((ptype, m.group(2)))
        yield ret, name, parts


def main():
    header, out_cpp, out_rsp = sys.argv[1:4]
    decls = list(declarations(header))
    lines = [
        "// Written by legacycalls.py at build time: every vkwmxz_ call of the",
        "// device classes goes through here and is noted with its arguments.",
        '#include "legacycalls.h"',
        "",
        '#include "sensor/legacy/vkwmxz.h"',
        "",
        'extern "C" {',
    ]
    for ret, name, params in decls:
        signature = ", ".join(f"{t} {n}" for t, n in params)
        names = ", ".join(n for _, n in params)
        args = ", ".join(f"legacycalls::argument({n})" for _, n in params)
        lines += [
            f"{ret} __real_{name}({signature});",
            f"{ret} __wrap_{name}({signature})",
            "{",
            "    legacycalls::CallScope scope;",
            f"    const {ret} status = __real_{name}({names});",
            "    if (scope.outermost())",
            f'        legacycalls::note("{name}", {{{args}}}, status);',
            "    return status;",
            "}",
        ]
    lines.append("}")
    with open(out_cpp, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    with open(out_rsp, "w", encoding="utf-8") as f:
        f.write("".join(f"-Wl,--wrap={name}\n" for _, name, _ in decls))


if __name__ == "__main__":
    main()
