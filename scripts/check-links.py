#!/usr/bin/env python3
"""Every relative link of README.md and docs/*.md points at a file or folder of the tree (an anchor after
'#' is not checked). Prints each broken link with its file and line; exits 1 when there is one."""
import pathlib
import re
import sys

top = pathlib.Path(__file__).resolve().parent.parent
link = re.compile(r"\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
broken = 0
pages = [top / "README.md", *sorted((top / "docs").glob("*.md"))]
for page in pages:
    for number, line in enumerate(page.read_text(encoding="utf-8").splitlines(), 1):
        for target in link.findall(line):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target) or target.startswith("#"):
                continue  # a URL or an anchor of the same page
            path = target.split("#", 1)[0]
            if not (page.parent / path).exists():
                print(f"{page.relative_to(top)}:{number}: broken link {target}")
                broken += 1
print(f"links: {len(pages)} pages checked, {broken} broken")
sys.exit(1 if broken else 0)
