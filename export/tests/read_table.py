#!/usr/bin/env python3
"""Reads an exported table back with Python's own readers and prints it as JSON.

    read_table.py csv FILE    rows of the CSV file (csv module), the header first
    read_table.py xlsx FILE   rows of the workbook's first sheet (zipfile and its XML)
"""
import csv
import io
import json
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        text = f.read()
    bom = text.startswith("\ufeff")
    rows = list(csv.reader(io.StringIO(text[1:] if bom else text, newline=""), strict=True))
    return {"bom": bom, "rows": rows}


def column_number(ref):
    letters = re.match(r"[A-Z]+", ref).group(0)
    n = 0
    for ch in letters:
        n = n * 26 + ord(ch) - 64
    return n - 1


def unescape(text):
    # A workbook writes characters that XML cannot hold as _xHHHH_ (and "_" itself as _x005F_).
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), text)


def read_xlsx(path):
    with zipfile.ZipFile(path) as z:
        shared = []
        if "xl/sharedStrings.xml" in z.namelist():
            for si in ET.fromstring(z.read("xl/sharedStrings.xml")).iter(MAIN + "si"):
                shared.append(unescape("".join(t.text or "" for t in si.iter(MAIN + "t"))))
        sheet = ET.fromstring(z.read("xl/worksheets/sheet1.xml"))
        frozen = sheet.find(f"{MAIN}sheetViews/{MAIN}sheetView/{MAIN}pane")
        rows = []
        for row in sheet.iter(MAIN + "row"):
            cells = {}
            for c in row.iter(MAIN + "c"):
                kind = c.get("t")
                if kind == "inlineStr":
                    value = unescape("".join(t.text or "" for t in c.iter(MAIN + "t")))
                elif kind == "s":
                    value = shared[int(c.find(MAIN + "v").text)]
                else:
                    value = {"type": kind or "n"}
                cells[column_number(c.get("r"))] = value
            width = max(cells) + 1 if cells else 0
            rows.append([cells.get(i, "") for i in range(width)])
        return {
            "rows": rows,
            "frozen_rows": int(float(frozen.get("ySplit"))) if frozen is not None else 0,
        }


if __name__ == "__main__":
    kind, path = sys.argv[1], sys.argv[2]
    result = read_csv(path) if kind == "csv" else read_xlsx(path)
    json.dump(result, sys.stdout, ensure_ascii=True)
