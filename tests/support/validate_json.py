#!/usr/bin/env python3
"""Validates a JSON document against one of the schemas in docs/schema/.

Usage: validate_json.py SCHEMA.json DOCUMENT.json
Prints each violation (its path in the document and the reason) and exits 1
when there is any; exits 0 when the document is valid. Draft 2020-12.
"""
import json
import sys

import jsonschema


def main():
    schema_path, doc_path = sys.argv[1], sys.argv[2]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    with open(doc_path, encoding="utf-8") as f:
        doc = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    errors = sorted(jsonschema.Draft202012Validator(schema).iter_errors(doc), key=lambda e: list(e.path))
    for e in errors:
        print("/".join(str(p) for p in e.path) or "(top)", ":", e.message)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
