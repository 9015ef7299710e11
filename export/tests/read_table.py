#!/usr/bin/env python3
"""Reads an exported table back with Python's own readers and prints it as JSON.

    read_table.py csv FILE    rows of the CSV file (csv module), the header first
    read_table.py xlsx FILE   rows of the workbook's first sheet (zipfile and its XML): a number
                              as its digits, a date-time as "YYYY-MM-DDTHH:MM:SS.mmm"
"""
import csv
import datetime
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


def date_styles(z):
    """The style numbers whose number format shows a date and time."""
    styles = ET.fromstring(z.read("xl/styles.xml"))
    formats = {f.get("numFmtId"): f.get("formatCode") for f in styles.iter(MAIN + "numFmt")}
    xfs = styles.find(MAIN + "cellXfs")
    return {str(i) for i, xf in enumerate(xfs.iter(MAIN + "xf"))
            if "yy" in formats.get(xf.get("numFmtId"), "")}


def number_text(value, dated):
    if dated:
        # Days since 1899-12-30 (the workbook's 1900 system past February 1900).
        moment = datetime.datetime(1899, 12, 30) + datetime.timedelta(days=float(value))
        moment = moment + datetime.timedelta(microseconds=500)
        return moment.strftime("%Y-%m-%dT%H:%M:%S.%f")[:23]
    number = float(value)
    return str(int(number)) if number.is_integer() else value


def read_xlsx(path):
    with zipfile.ZipFile(path) as z:
        dated = date_styles(z)
        shared = []
        if "xl/sharedStrings.xml" in z.namelist():
            for si in ET.fromstring(z.read("xl/sharedStrings.xml")).iter(MAIN + "si"):
                shared.append(unescape("".join(t.text or "" for t in si.iter(MAIN + "t"))))
        sheet = ET.fromstring(z.read("xl/worksheets/sheet1.xml"))
        frozen = sheet.find(f"{MAIN}sheetViews/{MAIN}sheetView/{MAIN}pane")
        autofilter = sheet.find(MAIN + "autoFilter")
        rows = []
        kinds = []
        for row in sheet.iter(MAIN + "row"):
            cells = {}
            cell_kinds = {}
            for c in row.iter(MAIN + "c"):
                number = c.get("t") in (None, "n")
                cell_kinds[column_number(c.get("r"))] = (
                    ("d" if c.get("s") in dated else "n") if number else "s")
                kind = c.get("t")
                if kind == "inlineStr":
                    value = unescape("".join(t.text or "" for t in c.iter(MAIN + "t")))
                elif kind == "s":
                    value = shared[int(c.find(MAIN + "v").text)]
                elif kind in (None, "n"):
                    value = number_text(c.find(MAIN + "v").text, c.get("s") in dated)
                else:
                    value = {"type": kind}
                cells[column_number(c.get("r"))] = value
            width = max(cells) + 1 if cells else 0
            rows.append([cells.get(i, "") for i in range(width)])
            kinds.append([cell_kinds.get(i, "") for i in range(width)])
        return {
            "rows": rows,
            # Per cell: "s" text, "n" number, "d" date-time, "" none.
            "kinds": kinds,
            "frozen_rows": int(float(frozen.get("ySplit"))) if frozen is not None else 0,
            "autofilter": autofilter.get("ref") if autofilter is not None else "",
        }


if __name__ == "__main__":
    kind, path = sys.argv[1], sys.argv[2]
    result = read_csv(path) if kind == "csv" else read_xlsx(path)
    json.dump(result, sys.stdout, ensure_ascii=True)
