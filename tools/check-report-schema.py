#!/usr/bin/python3
"""Checks reports of purgeval-batch --report against the JSON schema that the manual page
purgeval-batch(1) documents (the block between `.\\" json-schema begin` and its end). Prints one
line per report that does not match; exits 1 when one does not.

    tools/check-report-schema.py REPORT...
"""

import json
import os
import sys

import jsonschema

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "packaging",
                    "purgeval-batch.1")


def schema():
    lines = open(PAGE, encoding="utf-8").read().split("\n")
    start = lines.index('.\\" json-schema begin')
    begin = lines.index(".nf", start) + 1
    end = lines.index(".fi", begin)
    text = "\n".join(lines[begin:end]).replace("\\-", "-").replace("\\e", "\\")
    return json.loads(text)


def main(reports):
    checked = schema()
    failed = False
    for path in reports:
        try:
            with open(path, encoding="utf-8") as report:
                jsonschema.validate(json.load(report), checked)
        except (OSError, ValueError, jsonschema.ValidationError) as error:
            print("%s ne suit pas le schéma de purgeval-batch(1) : %s" % (path, error))
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
