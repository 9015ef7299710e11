#!/usr/bin/env python3
"""Reads the CSV and JSON Lines of a data package and an XLSX export of the same rows with
pandas, each column with the type the package's Table Schema declares, and compares them.

    package_tables.py PACKAGE_DIR XLSX_FILE

Prints one JSON object: rows, the pandas dtype of each column and the differences found (none
when the three tables are equal). Exits 0 when they are equal, 1 when not, 3 when pandas or
openpyxl is missing.
"""
import json
import re
import sys

try:
    import pandas as pd
    import openpyxl  # noqa: F401  (pandas reads workbooks through it)
except ImportError as e:
    print(json.dumps({"equal": False, "differences": [f"missing: {e}"]}))
    sys.exit(3)

ESCAPED = re.compile(r"_x([0-9A-Fa-f]{4})_")
TIME = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$")


class Raw(str):
    """A JSON number kept as the digits the file wrote."""


def json_text(value):
    """A JSON Lines value as the CSV writes it: a string as it is, anything else as compact JSON
    with numbers as written."""
    if isinstance(value, Raw):
        return str(value)
    if isinstance(value, str):
        return value
    if value is None:
        return "null"
    if value is True or value is False:
        return "true" if value else "false"
    if isinstance(value, list):
        return "[" + ",".join(json_text_nested(v) for v in value) + "]"
    return "{" + ",".join(json.dumps(k, ensure_ascii=False) + ":" + json_text_nested(v)
                          for k, v in value.items()) + "}"


def json_text_nested(value):
    if isinstance(value, str) and not isinstance(value, Raw):
        return json.dumps(value, ensure_ascii=False)
    return json_text(value)


def read_jsonl(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            rows.append(json.loads(line, parse_int=Raw, parse_float=Raw))
    return rows


def typed(get, count, fields, kind):
    """A frame of the declared types from get(row, name) (None for a missing value)."""
    columns = {}
    for field in fields:
        name, declared = field["name"], field["type"]
        values = [get(i, name) for i in range(count)]
        if declared == "integer":
            columns[name] = pd.array(
                [None if v in (None, "") else int(v) for v in values], dtype="Int64")
        elif declared == "datetime":
            if kind == "xlsx":
                series = pd.to_datetime(pd.Series(values, dtype=object)).dt.round("ms")
            else:
                for v in values:
                    if v not in (None, "") and not TIME.match(v):
                        raise ValueError(f"{kind}: {name} holds {v!r}, no time of the schema")
                # A workbook shows the local time without its offset: compare that.
                series = pd.to_datetime(
                    pd.Series([None if v in (None, "") else v[:23] for v in values], dtype=object),
                    format="%Y-%m-%dT%H:%M:%S.%f")
            columns[name] = series.values
        else:
            columns[name] = pd.array(["" if v is None else v for v in values], dtype="string")
    return pd.DataFrame(columns)


def main():
    folder, xlsx = sys.argv[1], sys.argv[2]
    with open(f"{folder}/datapackage.json", encoding="utf-8") as f:
        descriptor = json.load(f)
    fields = next(r for r in descriptor["resources"] if r["path"] == "comments.csv")["schema"]["fields"]

    csv = pd.read_csv(f"{folder}/comments.csv", dtype=str, keep_default_na=False,
                      encoding="utf-8")
    lines = read_jsonl(f"{folder}/comments.jsonl")
    book = pd.read_excel(xlsx, dtype=object, engine="openpyxl")

    def csv_value(i, name):
        return csv[name].iloc[i] if name in csv.columns else None

    def jsonl_value(i, name):
        value = lines[i].get(name)
        return None if value is None and name not in lines[i] else json_text(value)

    def xlsx_value(i, name):
        value = book[name].iloc[i] if name in book.columns else None
        if value is None or (isinstance(value, float) and pd.isna(value)):
            return None
        if isinstance(value, str):
            # A workbook holds characters XML cannot as _xHHHH_ (and "_" before such a text
            # as _x005F_); openpyxl hands them on as they stand.
            return ESCAPED.sub(lambda m: chr(int(m.group(1), 16)), value)
        if isinstance(value, float) and value.is_integer():
            return int(value)
        return value

    tables = {
        "csv": typed(csv_value, len(csv), fields, "csv"),
        "jsonl": typed(jsonl_value, len(lines), fields, "jsonl"),
        "xlsx": typed(xlsx_value, len(book), fields, "xlsx"),
    }
    differences = []
    header = [f["name"] for f in fields]
    if list(csv.columns) != header:
        differences.append(f"the CSV header is not the schema's columns: {list(csv.columns)}")
    if list(book.columns) != header:
        differences.append(f"the workbook header is not the schema's columns: {list(book.columns)}")
    for kind in ("jsonl", "xlsx"):
        try:
            pd.testing.assert_frame_equal(tables["csv"], tables[kind], check_dtype=True)
        except AssertionError as e:
            differences.append(f"csv and {kind}: {e}")
    print(json.dumps({
        "rows": {kind: len(table) for kind, table in tables.items()},
        "dtypes": {name: str(dtype) for name, dtype in tables["csv"].dtypes.items()},
        "equal": not differences,
        "differences": differences,
    }, ensure_ascii=False))
    return 0 if not differences else 1


if __name__ == "__main__":
    sys.exit(main())
