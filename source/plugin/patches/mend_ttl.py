#!/usr/bin/env python3
"""Mends the LV2 description the framework writes next to the plug-in (dsp.ttl, ui.ttl,
manifest.ttl) until the LV2 validator accepts it, and says what kind of plug-in it is.

    mend_ttl.py BUNDLE_DIR

Runs after every LV2 link, after the framework's own generator. Each mend looks for the exact text
the framework writes; if that text is missing (a new framework version writes something else) the
build fails rather than ship a description nobody checked. Running it twice changes nothing.
"""
import re
import sys
from pathlib import Path


class Unexpected(Exception):
    pass


def replace_once(text, old, new, what):
    """Replaces the one occurrence of `old`, or nothing when `new` is already there."""
    if old not in text and new in text:
        return text
    if text.count(old) != 1:
        raise Unexpected(f"{what}: expected the framework's text once, found it {text.count(old)} times")
    return text.replace(old, new)


def mend_dsp(text):
    # The maker's address as a mailto: IRI; a bare address in angle brackets resolves as a file.
    text, n = re.subn(r"foaf:mbox <(?!mailto:)([^:>]+@[^>]+)>", r"foaf:mbox <mailto:\1>", text)
    if "foaf:mbox <mailto:" not in text:
        raise Unexpected("no maker's e-mail address in dsp.ttl")

    # The plug-in's class (hosts sort their menus by it), and doap:Project for the maintainer and
    # release it carries.
    text = replace_once(text, "\ta lv2:Plugin ;\n",
                        "\ta lv2:Plugin , lv2:EQPlugin , lv2:DynamicsPlugin , doap:Project ;\n",
                        "plug-in classes")

    return text


def mend_ui(text):
    # Each object in the role the LV2 vocabulary gives it: ui:noUserResize is a feature (already
    # offered as one), opts:interface is extension data (already listed as such). The framework
    # lists each in the other role as well.
    text = replace_once(text, "\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;\n",
                        "\t\topts:interface ,\n\t\tui:resize ;\n", "extension data of the UI")
    text = replace_once(text, "\tlv2:optionalFeature\n\t\tui:noUserResize ,\n\t\topts:interface ,\n",
                        "\tlv2:optionalFeature\n\t\tui:noUserResize ,\n", "optional features of the UI")
    return text


def mend_manifest(text):
    # The framework's presets select their program through a property of its own that nothing
    # defines: define it where a preset uses it. (A plug-in with one program has no presets.)
    if "pset:Preset" not in text:
        return text
    match = re.search(r"state:state \[ <([^>]+:Program)> \"\d+\"\^\^xsd:int ; \]", text)
    if match is None:
        raise Unexpected("no program preset in manifest.ttl")
    definition = (f"<{match.group(1)}>\n"
                  "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
                  "\trdfs:label \"program\" ;\n"
                  "\trdfs:comment \"The index of the plug-in's own program that a preset selects.\" ;\n"
                  "\trdfs:range xsd:int .\n")
    if definition not in text:
        text = text.rstrip("\n") + "\n\n" + definition
    return text


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    bundle = Path(sys.argv[1])
    menders = {"dsp.ttl": mend_dsp, "ui.ttl": mend_ui, "manifest.ttl": mend_manifest}
    try:
        for name, mend in menders.items():
            path = bundle / name
            text = path.read_text(encoding="utf-8")
            mended = mend(text)
            if mended != text:
                path.write_text(mended, encoding="utf-8")
    except (Unexpected, OSError) as e:
        print(f"mend_ttl.py: {bundle}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
