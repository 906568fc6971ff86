#!/usr/bin/python3
"""Writes the seed corpus of the workbook fuzzers: small workbooks made by the real writers
(tools/xls/make_xls.py: xlwt and LibreOffice) with each kind of record the reader knows, and
number format codes. Run again only to change the seeds; the files are kept in git.

    /usr/bin/python3 tests/fuzz/make_corpus.py
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "xls"))
import make_xls  # noqa: E402

FORMATS = [
    "General", "0", "0.00", "#,##0.00", "0%", "0.00E+00", "# ??/??", "?/8", "00 00 00 00 00",
    "dd/mm/yyyy", "d mmmm yyyy", "ddd dd mmm yy", "hh:mm:ss AM/PM", "[h]:mm:ss", "mm:ss.0",
    "0.00;(0.00);\"zéro\";\"T:\"@", "[>=100]\"grand\";[<0]\"négatif\";\"petit\"",
    "[$€-40C] #,##0.00;[Red]-#,##0.00", "_-* #,##0.00 _€_-;-* #,##0.00 _€_-;_-* \"-\"?? _€_-;_-@_-",
    "#,##0,,", "\"Réf \"@", ";;;", "yyyy-mm-dd\\Thh:mm", "##0.0E+0", "#.##",
]


def formats_book():
    cells = []
    for row, code in enumerate(FORMATS, start=1):
        cells.append(["A%d" % row, 38711.75 if "d" in code or "h" in code else -1234.5678, code])
        cells.append(["B%d" % row, 0.125, code])
        cells.append(["C%d" % row, "texte", code])
    return {"active": 1, "sheets": [{"name": "Vide", "cells": [["A1", "x"]]},
                                     {"name": "Formats", "cells": cells}]}


def strings_book():
    latin = "".join("Dépassement n°%d " % i for i in range(400))
    wide = "".join("€%dœ" % i for i in range(600))
    cells = [["A1", latin], ["A2", wide], ["A3", {"rich": [wide[:3000], latin[:2000]]}]]
    cells += [["B%d" % i, "Patient %d" % i] for i in range(1, 200)]
    return {"sheets": [{"name": "Textes", "cells": cells}]}


def dates1904_book():
    cells = [["A1", {"date": "2005-12-25"}, "dd/mm/yyyy"],
             ["A2", {"date": "1904-01-01"}, "dd/mm/yyyy"],
             ["A3", {"date": "2005-12-25T18:30:00"}, "dd/mm/yyyy hh:mm"],
             ["A4", {"date": "2005-12-25"}, "General"]]
    return {"dates1904": True, "sheets": [{"name": "Dates", "cells": cells}]}


def kinds_book():
    cells = [["A1", "Dupont"], ["A2", 42], ["A3", 12.5], ["A4", 3.14159265358979],
             ["B5", 1], ["C5", 2.25, "0.00"], ["D5", -7], ["A6", True], ["B6", False],
             ["A7", None, "0.00"], ["B8", None, "0.00"], ["C8", None, "0.00"]]
    for row, name in enumerate(["#NUL!", "#DIV/0!", "#VALEUR!", "#REF!", "#NOM?", "#NOMBRE!", "#N/A"],
                               start=11):
        cells.append(["A%d" % row, {"error": name}])
    return {"sheets": [{"name": "Feuil1", "cells": cells}]}


def kelvo_book():
    cells = []
    for row in range(1, 31):
        cells += [["C%d" % row, row], ["D%d" % row, {"date": "2003-02-%02d" % (row % 28 + 1)}, "dd/mm/yyyy"],
                  ["E%d" % row, "SC" if row % 3 else ""], ["F%d" % row, "%d" % (11 + row)],
                  ["H%d" % row, "SC%d" % row], ["K%d" % row, row * 12.5, "0.00"],
                  ["N%d" % row, "V" if row % 2 else " "], ["P%d" % row, "Commentaire %d" % row],
                  ["AN%d" % row, "E" if row % 4 else "F"]]
    return {"sheets": [{"name": "ACTESTAVO", "cells": cells}]}


def formulas_book():
    cells = [["A1", 10], ["B1", 2.5], ["C1", {"formula": "A1*B1"}, "0.00"],
             ["D1", {"formula": "\"Total ; \"&A1"}], ["E1", {"formula": "A1>B1"}],
             ["F1", {"formula": "A1/0"}], ["G1", {"formula": "NA()"}], ["H1", {"formula": "\"\""}],
             ["I1", {"formula": "DATE(2005,12,25)"}, "dd/mm/yyyy"],
             ["J1", {"formula": "REPT(\"ab\",5000)"}], ["A2", 1], ["B2", 2], ["C2", 3]]
    return {"writer": "libreoffice", "sheets": [{"name": "Formules", "cells": cells}]}


def main():
    target = os.path.join(HERE, "corpus", "workbook")
    os.makedirs(target, exist_ok=True)
    books = {"seed-formats.xls": formats_book(), "seed-strings.xls": strings_book(),
             "seed-1904.xls": dates1904_book(), "seed-kinds.xls": kinds_book(),
             "seed-kelvo.xls": kelvo_book(), "seed-formulas.xls": formulas_book(),
             "seed-empty.xls": {"sheets": [{"name": "Feuil1"}]}}
    make_xls.write_all([(book, os.path.join(target, name)) for name, book in books.items()])
    formats = os.path.join(HERE, "corpus", "cellformat")
    os.makedirs(formats, exist_ok=True)
    for index, code in enumerate(FORMATS):
        with open(os.path.join(formats, "seed-%02d.txt" % index), "w", encoding="utf-8") as out:
            out.write(code)


if __name__ == "__main__":
    main()
