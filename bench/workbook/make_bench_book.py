#!/usr/bin/python3
"""Writes the benchmark's workbook with xlwt: an acts export of the full size the Kelvo acts
import reads, 21032 rows by 40 columns (A to AN), with what such an export holds: numbers
(RK, MULRK, NUMBER records), shared texts, a long unique comment per row (a shared-string
table far past one record, so in CONTINUE records), dates and amounts under number formats,
and blank cells.

    /usr/bin/python3 make_bench_book.py OUTPUT.xls [ROWS]
"""

import datetime
import random
import sys

import xlwt


def main(output, rows):
    random.seed(20051225)
    book = xlwt.Workbook()
    sheet = book.add_sheet("ACTESTAVO")
    date = xlwt.easyxf(num_format_str="dd/mm/yyyy")
    amount = xlwt.easyxf(num_format_str="0.00")
    grouped = xlwt.easyxf(num_format_str="#,##0.00")
    codes = ["SC12", "HN", "D10", "1C", "SPR50", "Z4", "C", "TO90"]
    care = ["SC", "HN", "PROT", "ORTHO", "RADIO", "DET"]
    words = ["carie", "détartrage", "couronne", "inlay", "bridge", "extraction", "contrôle"]
    for column in range(40):
        sheet.write(0, column, "Colonne %d" % (column + 1))
    start = datetime.date(1995, 1, 1)
    for row in range(1, rows):
        comment_row = row % 7 == 0
        sheet.write(row, 0, row)
        sheet.write(row, 1, "NOM%05d" % (row % 5000))
        sheet.write(row, 2, row % 3000 + 1)
        sheet.write(row, 3, start + datetime.timedelta(days=random.randrange(4000)), date)
        if not comment_row:
            sheet.write(row, 4, random.choice(care))
        sheet.write(row, 5, "%d %d" % (random.randrange(11, 48), random.randrange(11, 48)))
        sheet.write(row, 7, random.choice(codes))
        sheet.write(row, 8, round(random.uniform(0, 500), 2), amount)
        sheet.write(row, 9, random.randrange(100000))
        sheet.write(row, 10, round(random.uniform(0, 2000), 2), amount)
        sheet.write(row, 11, random.randrange(1, 1000) / 7)
        sheet.write(row, 12, random.choice(words))
        if row % 2:
            sheet.write(row, 13, "V")
        sheet.write(row, 14, random.uniform(0, 1e6), grouped)
        sheet.write(row, 15, "Séance n°%d : %s et %s, dent %d" % (
            row, random.choice(words), random.choice(words), random.randrange(11, 48)))
        for column in range(16, 39):
            if column % 5 == 0:
                sheet.write(row, column, random.randrange(100000) / 100, amount)
            elif column % 2 == 0:
                sheet.write(row, column, random.randrange(1000))
            elif column % 3 == 0:
                sheet.write(row, column, None, amount)
            else:
                sheet.write(row, column, random.choice(care))
        sheet.write(row, 39, "E" if row % 3 else "F")
    book.save(output)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 21032)
