#!/usr/bin/python3
"""The same read by xlrd, for the benchmark: opens the workbook with the formatting information
(number formats and the sheet marked active), takes the active sheet and, for every cell of
the grid, its value and its number format, as near as xlrd comes to a displayed text.

    /usr/bin/python3 read_xlrd.py WORKBOOK.xls ROWS COLUMNS
"""

import sys

import xlrd


def main(path, rows, columns):
    book = xlrd.open_workbook(path, formatting_info=True)
    sheet = next((s for s in book.sheets() if s.sheet_visible), book.sheet_by_index(0))
    total = 0
    for row in range(min(rows, sheet.nrows)):
        for column in range(min(columns, sheet.ncols)):
            cell = sheet.cell(row, column)
            code = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
            total += len(str(cell.value)) + len(code)
    print(total)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
