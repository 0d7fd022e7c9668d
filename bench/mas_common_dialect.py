#!/usr/bin/env python3
"""Rewrites bench-mas's generated scene in the common dialect of the export
format, for timing other readers on the same scene:

    build/release/bench/bench-mas --write=/tmp/scene.mas
    python3 bench/mas_common_dialect.py /tmp/scene.mas /tmp/scene.ase
    assimp info /tmp/scene.ase -r

What differs: the header's version is 200; every list line carries its
keyword and index (*MESH_VERTEX, *MESH_FACE with A: B: C:, *MESH_TVERT,
*MESH_TFACE); the texture lists sit in the mesh block itself, with a
*MESH_NUMTVFACES line; transform samples are *CONTROL_POS_SAMPLE and
*CONTROL_ROT_SAMPLE lines instead of *SAMPLES blocks. Only the forms the
generator writes are handled.
"""
import sys

LIST_KEYWORDS = {
    "*MESH_VERTEX_LIST": "*MESH_VERTEX",
    "*MESH_TVERTLIST": "*MESH_TVERT",
    "*MESH_TFACELIST": "*MESH_TFACE",
}
SAMPLE_KEYWORDS = {"*CONTROL_POS_TRACK": "*CONTROL_POS_SAMPLE", "*CONTROL_ROT_TRACK": "*CONTROL_ROT_SAMPLE"}
DROPPED_BLOCKS = ("*MESH_MAPPINGCHANNEL", "*SAMPLES")


def convert(lines):
    blocks = []  # the keyword of every open block
    index = 0
    faces = 0
    for line in lines:
        text = line.strip()
        indent = line[: len(line) - len(line.lstrip())]
        words = text.split()
        if text.endswith("{"):
            blocks.append(words[0])
            index = 0
            if words[0] == "*MESH_TFACELIST":
                yield f"{indent}*MESH_NUMTVFACES {faces}\n"
            if words[0] not in DROPPED_BLOCKS:
                yield line
            continue
        if text == "}":
            if blocks.pop() not in DROPPED_BLOCKS:
                yield line
            continue
        if words and words[0] == "*3DSMAX_ASCIIEXPORT":
            yield "*3DSMAX_ASCIIEXPORT\t200\n"
            continue
        if words and words[0] == "*MESH_NUMFACES":
            faces = int(words[1])
        block = blocks[-1] if blocks else None
        if block in LIST_KEYWORDS:
            yield f"{indent}{LIST_KEYWORDS[block]} {index}\t" + "\t".join(words) + "\n"
            index += 1
        elif block == "*MESH_FACE_LIST":
            yield f"{indent}*MESH_FACE {index}:\tA: {words[0].rstrip(':')}\tB: {words[1]}\tC: {words[2]}\n"
            index += 1
        elif block == "*SAMPLES":
            yield f"{indent}{SAMPLE_KEYWORDS[blocks[-2]]} " + "\t".join(words) + "\n"
        else:
            yield line


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: mas_common_dialect.py INPUT OUTPUT")
    with open(sys.argv[1]) as source, open(sys.argv[2], "w") as target:
        target.writelines(convert(source))


if __name__ == "__main__":
    main()
