"""Prints each XML file's elements as the framework's tree keeps them, as JSON, read by xml.etree.

One entry per element in document order: [depth, name, sorted [property, value] pairs, text], where
text is the element's last text run that is not only blanks, with its leading blanks removed.
"""
import json
import sys
import xml.etree.ElementTree as ET

BLANKS = " \t\r\n"


def walk(element, depth, out):
    runs = [element.text] + [child.tail for child in element]
    text = ""
    for run in runs:
        if run and run.strip(BLANKS):
            text = run.lstrip(BLANKS)
    out.append([depth, element.tag, sorted([k, v] for k, v in element.attrib.items()), text])
    for child in element:
        walk(child, depth + 1, out)


result = {}
for path in sys.argv[1:]:
    entries = []
    walk(ET.parse(path).getroot(), 0, entries)
    result[path] = entries
json.dump(result, sys.stdout, ensure_ascii=False)
