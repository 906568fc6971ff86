#!/usr/bin/python3
"""Writes a legacy .xls workbook described by a small JSON file, with a real writer.

    /usr/bin/python3 make_xls.py DESCRIPTION.json OUTPUT.xls [--workdir DIR]

The description:

    {
      "writer": "xlwt",            # or "libreoffice" (formulas with their cached results)
      "dates1904": false,          # the 1904 date system
      "active": 1,                 # index of the sheet the file marks active (xlwt only)
      "sheets": [
        {"name": "Feuil1",
         "cells": [["A1", "texte"],                     # text (shared string)
                   ["B2", 12.5, "0.00"],                # number, with a number format
                   ["C3", {"date": "2005-12-25"}, "dd/mm/yyyy"],
                   ["C4", {"date": "2005-12-25T18:30:00"}, "dd/mm/yyyy hh:mm"],
                   ["D4", true],                        # Boolean
                   ["E5", {"error": "#DIV/0!"}],        # error value
                   ["F6", {"formula": "A1&\"x\""}],     # formula (libreoffice only)
                   ["G7", {"rich": ["gras ", "maigre"]}],  # text in formatting runs (xlwt only)
                   ["H8", null, "0.00"]]}               # a blank cell carrying a format
      ]
    }

A format is an Excel number format code ("General" or absent for none). xlwt writes BIFF8 with
its records (LABELSST, RK, MULRK, NUMBER, BOOLERR, BLANK, MULBLANK, SST split into CONTINUE
records); it cannot write formula results. The libreoffice writer makes a flat OpenDocument file
and has LibreOffice convert it, which writes FORMULA records with their results (and STRING
records); it understands a smaller set of number formats. LibreOffice can end with status 0
without writing anything, so the output file is checked; each run has a profile of its own so
that runs in parallel do not meet.

Several workbooks can be written by one LibreOffice run (it is slow to start):

    /usr/bin/python3 make_xls.py --batch LIST.json

where LIST.json is [[DESCRIPTION, OUTPUT], ...] with DESCRIPTION an object as above.

What LibreOffice shows of a workbook's first sheet under the French settings (its CSV export of
each cell's formatted text), one non-empty cell a line, "address TAB text", with backslash,
tab and line feed written \\, \t and \n:

    /usr/bin/python3 make_xls.py --shown WORKBOOK.xls OUTPUT.txt
"""

import csv
import datetime
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape, quoteattr

try:
    import xlwt
    from xlwt.Cell import ErrorCell
except ImportError:
    sys.exit("python3-xlwt manque : sudo apt install python3-xlwt")

# Error values by their French and English names, as BIFF codes.
ERROR_CODES = {
    "#NUL!": 0x00, "#NULL!": 0x00,
    "#DIV/0!": 0x07,
    "#VALEUR!": 0x0F, "#VALUE!": 0x0F,
    "#REF!": 0x17,
    "#NOM?": 0x1D, "#NAME?": 0x1D,
    "#NOMBRE!": 0x24, "#NUM!": 0x24,
    "#N/A": 0x2A,
}


class DescriptionError(Exception):
    pass


def split_address(address):
    match = re.fullmatch(r"([A-Z]{1,2})([0-9]{1,5})", address)
    if not match:
        raise DescriptionError("not a cell address: %r" % address)
    letters, digits = match.groups()
    column = 0
    for letter in letters:
        column = column * 26 + (ord(letter) - ord("A") + 1)
    row = int(digits)
    if column > 256 or not 1 <= row <= 65536:
        raise DescriptionError("address out of the sheet: %r" % address)
    return row - 1, column - 1


def parse_date(text):
    if "T" in text:
        return datetime.datetime.fromisoformat(text)
    return datetime.date.fromisoformat(text)


def cells_of(sheet):
    for entry in sheet.get("cells", []):
        if not isinstance(entry, list) or not 2 <= len(entry) <= 3:
            raise DescriptionError("a cell is [address, value] or [address, value, format]: %r"
                                   % (entry,))
        row, column = split_address(entry[0])
        number_format = entry[2] if len(entry) == 3 else "General"
        yield row, column, entry[1], number_format or "General"


# --- xlwt ---------------------------------------------------------------------------------

def write_with_xlwt(description, output):
    book = xlwt.Workbook()
    book.dates_1904 = bool(description.get("dates1904", False))
    styles = {}
    bold = xlwt.Font()
    bold.bold = True

    def style(number_format):
        if number_format not in styles:
            styles[number_format] = xlwt.easyxf(num_format_str=number_format)
        return styles[number_format]

    sheets = description.get("sheets") or [{"name": "Feuil1"}]
    for sheet_description in sheets:
        sheet = book.add_sheet(sheet_description["name"], cell_overwrite_ok=True)
        for row, column, value, number_format in cells_of(sheet_description):
            cell_style = style(number_format)
            if value is None:
                sheet.write(row, column, None, cell_style)
            elif isinstance(value, (bool, int, float, str)):
                sheet.write(row, column, value, cell_style)
            elif "date" in value:
                sheet.write(row, column, parse_date(value["date"]), cell_style)
            elif "error" in value:
                code = ERROR_CODES.get(value["error"], value["error"])
                xf = book.add_style(cell_style)
                sheet.row(row).insert_cell(column, ErrorCell(row, column, xf, code))
            elif "rich" in value:
                runs = [(part, bold) if i % 2 == 0 else part
                        for i, part in enumerate(value["rich"])]
                sheet.write_rich_text(row, column, runs, cell_style)
            elif "formula" in value:
                raise DescriptionError("xlwt writes no formula results: use the libreoffice "
                                       "writer")
            else:
                raise DescriptionError("unknown value: %r" % (value,))
    active = int(description.get("active", 0))
    if not 0 <= active < len(sheets):
        raise DescriptionError("no sheet %d to make active" % active)
    book.active_sheet = active
    for index, sheet in enumerate(book._Workbook__worksheets):
        sheet.selected = index == active
    book.save(output)


# --- LibreOffice --------------------------------------------------------------------------

NAMESPACES = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "number": "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0",
    "config": "urn:oasis:names:tc:opendocument:xmlns:config:1.0",
    "of": "urn:oasis:names:tc:opendocument:xmlns:of:1.2",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
}

# Formula values that LibreOffice computes into each error.
ERROR_FORMULAS = {
    0x00: "of:=[.A1:.A2] ! [.B1:.B2]",
    0x07: "of:=1/0",
    0x0F: "of:=\"a\"+1",
    0x1D: "of:=PURGEVALNOFUNCTION()",
    0x24: "of:=SQRT(-1)",
    0x2A: "of:=NA()",
}


def odf_number_style(name, code):
    """An OpenDocument data style for the Excel format codes the tests use."""
    if code == "@":
        return ('<number:text-style style:name="%s"><number:text-content/></number:text-style>'
                % name)
    tokens = re.findall(r'"[^"]*"|\\.|yyyy|yy|mmmm|mmm|mm|m|dd|d|hh|h|ss|s|AM/PM|'
                        r'[#0,]+(?:\.0+)?%?|.', code)
    parts = []
    kind = None
    after_hour = False
    for token in tokens:
        lower = token.lower()
        if token.startswith('"'):
            parts.append("<number:text>%s</number:text>" % escape(token[1:-1]))
        elif token.startswith("\\"):
            parts.append("<number:text>%s</number:text>" % escape(token[1:]))
        elif re.fullmatch(r"[#0,]+(?:\.0+)?%?", token):
            kind = "percentage" if token.endswith("%") else "number"
            digits = token.rstrip("%")
            decimals = len(digits.split(".")[1]) if "." in digits else 0
            whole = digits.split(".")[0]
            parts.append('<number:number number:decimal-places="%d" '
                         'number:min-decimal-places="%d" number:min-integer-digits="%d"%s/>'
                         % (decimals, decimals, whole.count("0"),
                            ' number:grouping="true"' if "," in whole else ""))
            if token.endswith("%"):
                parts.append("<number:text>%</number:text>")
        elif lower in ("yyyy", "yy"):
            kind = "date"
            parts.append('<number:year%s/>' % (' number:style="long"' if lower == "yyyy" else ""))
        elif lower in ("dd", "d"):
            kind = "date"
            parts.append('<number:day%s/>' % (' number:style="long"' if lower == "dd" else ""))
        elif lower in ("hh", "h"):
            kind = kind or "time"
            after_hour = True
            parts.append('<number:hours%s/>' % (' number:style="long"' if lower == "hh" else ""))
        elif lower in ("ss", "s"):
            parts.append('<number:seconds%s/>' % (' number:style="long"' if lower == "ss" else ""))
        elif lower in ("mm", "m") and after_hour:
            parts.append('<number:minutes%s/>' % (' number:style="long"' if lower == "mm" else ""))
        elif lower in ("mmmm", "mmm", "mm", "m"):
            kind = "date"
            textual = ' number:textual="true"' if len(lower) >= 3 else ""
            long = ' number:style="long"' if len(lower) in (2, 4) else ""
            parts.append('<number:month%s%s/>' % (textual, long))
        elif token == "AM/PM":
            parts.append("<number:am-pm/>")
        elif token in "/-:. ":
            parts.append("<number:text>%s</number:text>" % escape(token))
        else:
            raise DescriptionError("the libreoffice writer does not know the format %r" % code)
    if kind is None:
        raise DescriptionError("the libreoffice writer does not know the format %r" % code)
    return '<number:%s-style style:name="%s">%s</number:%s-style>' % (
        kind, name, "".join(parts), kind)


def odf_formula(formula):
    """Excel-like formula text (A1 references, commas between arguments) in OpenFormula."""
    pieces = re.split(r'("(?:[^"]|"")*")', formula)
    out = []
    for index, piece in enumerate(pieces):
        if index % 2 == 1:
            out.append(piece)
            continue
        piece = re.sub(r"\$?([A-Z]{1,2})\$?([0-9]+)(?::\$?([A-Z]{1,2})\$?([0-9]+))?",
                       lambda m: ("[.%s%s:.%s%s]" % m.groups()) if m.group(3)
                       else "[.%s%s]" % (m.group(1), m.group(2)), piece)
        out.append(piece.replace(",", ";"))
    return "of:=" + "".join(out)


def odf_text(text):
    lines = text.split("\n")
    out = []
    for line in lines:
        encoded = escape(line).replace(" ", "<text:s/>").replace("\t", "<text:tab/>")
        out.append("<text:p>%s</text:p>" % encoded)
    return "".join(out)


def excel_serial(value, dates1904):
    if isinstance(value, datetime.datetime):
        base = datetime.datetime(1904, 1, 1) if dates1904 else datetime.datetime(1899, 12, 30)
        delta = value - base
    else:
        base = datetime.date(1904, 1, 1) if dates1904 else datetime.date(1899, 12, 30)
        delta = value - base
    return delta.days + delta.seconds / 86400.0


def fods_of(description):
    dates1904 = bool(description.get("dates1904", False))
    sheets = description.get("sheets") or [{"name": "Feuil1"}]
    # A headless LibreOffice keeps no view, so it marks the first sheet active whatever the
    # document says; a workbook with another active sheet is written by xlwt.
    if int(description.get("active", 0)) != 0:
        raise DescriptionError("the libreoffice writer marks the first sheet active")
    data_styles = []
    cell_styles = {}

    def cell_style(code):
        if code in ("General", ""):
            return None
        if code not in cell_styles:
            index = len(cell_styles) + 1
            data_styles.append(odf_number_style("N%d" % index, code))
            data_styles.append('<style:style style:name="ce%d" style:family="table-cell" '
                               'style:parent-style-name="Default" style:data-style-name="N%d"/>'
                               % (index, index))
            cell_styles[code] = "ce%d" % index
        return cell_styles[code]

    tables = []
    for sheet in sheets:
        grid = {}
        for row, column, value, number_format in cells_of(sheet):
            grid[(row, column)] = (value, cell_style(number_format))
        rows = []
        last_row = -1
        for row in sorted({r for r, _ in grid}):
            if row > last_row + 1:
                rows.append('<table:table-row table:number-rows-repeated="%d">'
                            '<table:table-cell/></table:table-row>' % (row - last_row - 1))
            cells = []
            last_column = -1
            for column in sorted(c for r, c in grid if r == row):
                if column > last_column + 1:
                    cells.append('<table:table-cell table:number-columns-repeated="%d"/>'
                                 % (column - last_column - 1))
                value, style = grid[(row, column)]
                attributes = ' table:style-name="%s"' % style if style else ""
                body = ""
                if value is None:
                    pass
                elif isinstance(value, bool):
                    # A Boolean value would be written as a number under a Boolean format;
                    # as a formula it keeps its kind.
                    attributes += ' table:formula="of:=%s()"' % ("TRUE" if value else "FALSE")
                elif isinstance(value, (int, float)):
                    attributes += ' office:value-type="float" office:value="%r"' % float(value)
                elif isinstance(value, str):
                    attributes += ' office:value-type="string"'
                    body = odf_text(value)
                elif "date" in value:
                    serial = excel_serial(parse_date(value["date"]), dates1904)
                    attributes += ' office:value-type="float" office:value="%r"' % serial
                elif "formula" in value:
                    attributes += " table:formula=%s" % quoteattr(odf_formula(value["formula"]))
                elif "error" in value:
                    code = ERROR_CODES.get(value["error"], value["error"])
                    if code not in ERROR_FORMULAS:
                        raise DescriptionError("no formula gives the error %r" % value["error"])
                    attributes += " table:formula=%s" % quoteattr(ERROR_FORMULAS[code])
                else:
                    raise DescriptionError("the libreoffice writer cannot write %r" % (value,))
                cells.append("<table:table-cell%s>%s</table:table-cell>" % (attributes, body))
                last_column = column
            rows.append("<table:table-row>%s</table:table-row>" % "".join(cells))
            last_row = row
        tables.append('<table:table table:name=%s>%s</table:table>'
                      % (quoteattr(sheet["name"]), "".join(rows) or
                         "<table:table-row><table:table-cell/></table:table-row>"))
    namespaces = " ".join('xmlns:%s="%s"' % item for item in NAMESPACES.items())
    null_date = ('<table:calculation-settings><table:null-date table:date-value="1904-01-01"/>'
                 '</table:calculation-settings>' if dates1904 else "")
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<office:document %s office:version="1.2" '
            'office:mimetype="application/vnd.oasis.opendocument.spreadsheet">'
            '<office:automatic-styles>%s</office:automatic-styles>'
            '<office:body><office:spreadsheet>%s%s</office:spreadsheet></office:body>'
            '</office:document>\n' % (namespaces, "".join(data_styles), null_date,
                                      "".join(tables)))


def convert_with_libreoffice(sources, target_dir, filter_name="xls:MS Excel 97", env=None):
    """Converts each source file into target_dir; returns the paths written."""
    profile = tempfile.mkdtemp(prefix="purgeval-lo-profile-")
    try:
        command = ["soffice", "-env:UserInstallation=file://" + profile, "--headless",
                   "--norestore", "--convert-to", filter_name, "--outdir", target_dir]
        try:
            completed = subprocess.run(command + list(sources), stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT, env=env, timeout=300)
        except subprocess.TimeoutExpired:
            raise RuntimeError("LibreOffice did not finish within 300 s")
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    extension = filter_name.split(":")[0]
    written = []
    for source in sources:
        stem = os.path.splitext(os.path.basename(source))[0]
        path = os.path.join(target_dir, stem + "." + extension)
        if completed.returncode != 0 or not os.path.isfile(path) or os.path.getsize(path) == 0:
            raise RuntimeError("LibreOffice wrote no %s (status %d): %s" % (
                path, completed.returncode, completed.stdout.decode(errors="replace")))
        written.append(path)
    return written


def write_with_libreoffice(jobs):
    work = tempfile.mkdtemp(prefix="purgeval-lo-")
    try:
        sources = []
        for index, (description, _) in enumerate(jobs):
            source = os.path.join(work, "book%d.fods" % index)
            with open(source, "w", encoding="utf-8") as stream:
                stream.write(fods_of(description))
            sources.append(source)
        outdir = os.path.join(work, "out")
        os.mkdir(outdir)
        written = convert_with_libreoffice(sources, outdir)
        for path, (_, output) in zip(written, jobs):
            shutil.move(path, output)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def write_all(jobs):
    by_libreoffice = []
    for description, output in jobs:
        writer = description.get("writer", "xlwt")
        if writer == "xlwt":
            write_with_xlwt(description, output)
        elif writer == "libreoffice":
            by_libreoffice.append((description, output))
        else:
            raise DescriptionError("unknown writer %r" % writer)
    if by_libreoffice:
        write_with_libreoffice(by_libreoffice)


def column_letters(index):
    letters = ""
    index += 1
    while index:
        index, rest = divmod(index - 1, 26)
        letters = chr(ord("A") + rest) + letters
    return letters


def write_shown(workbook, output):
    work = tempfile.mkdtemp(prefix="purgeval-lo-")
    try:
        env = dict(os.environ, LC_ALL="fr_FR.UTF-8", LANG="fr_FR.UTF-8")
        source = os.path.join(work, "book.xls")
        shutil.copyfile(workbook, source)
        # Separator ;, quote ", UTF-8, from line 1, French, "save cell contents as shown".
        options = "csv:Text - txt - csv (StarCalc):59,34,76,1,,1036,false,true,true"
        [path] = convert_with_libreoffice([source], work, options, env)
        with open(path, encoding="utf-8", newline="") as stream:
            rows = list(csv.reader(io.StringIO(stream.read()), delimiter=";", quotechar='"'))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    with open(output, "w", encoding="utf-8") as stream:
        for row_index, row in enumerate(rows):
            for column_index, text in enumerate(row):
                if text:
                    escaped = text.replace("\\", "\\\\").replace("\t", "\\t")
                    escaped = escaped.replace("\n", "\\n")
                    stream.write("%s%d\t%s\n" % (column_letters(column_index), row_index + 1,
                                                 escaped))


def main(arguments):
    if len(arguments) == 3 and arguments[0] == "--shown":
        try:
            write_shown(arguments[1], arguments[2])
        except RuntimeError as error:
            sys.stderr.write("make_xls: %s\n" % error)
            return 1
        return 0
    if len(arguments) == 2 and arguments[0] == "--batch":
        with open(arguments[1], encoding="utf-8") as stream:
            jobs = json.load(stream)
    elif len(arguments) == 2:
        with open(arguments[0], encoding="utf-8") as stream:
            jobs = [(json.load(stream), arguments[1])]
    else:
        sys.stderr.write(__doc__)
        return 2
    try:
        write_all(jobs)
    except (DescriptionError, RuntimeError, ValueError, KeyError, TypeError) as error:
        sys.stderr.write("make_xls: %s\n" % error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
