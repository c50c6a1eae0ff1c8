#!/usr/bin/env python3
"""Print the median time per block size of a torvane JSON export as a table.

usage: json_table.py FILE.json   (or - to read standard input)

One row per block size, one column per command line: the median seconds of
its runs and its ratio to command 1's median at that block size (how many
times as long it took). A command line with no run at a block size shows
"-". A second table gives the median CPU seconds of the runs (user and
system time together) and their ratio to the median seconds on the clock:
above 1.00x the command used more than one processor at once. Exports
written before CPU time was measured get the first table only. Python's
standard library only.

After the tables, a line for each command line whose runs were checked
through TORVANE.DEC ("verified" true or false): how many of its checked runs
gave the input back, or how many did not and at which block size first.
"""

import json
import sys

LABEL_WIDTH = 24


def label_text(label):
    """The label on one line, cut to the column's width."""
    flat = "".join(c if c.isprintable() else " " for c in label)
    return flat if len(flat) <= LABEL_WIDTH else flat[: LABEL_WIDTH - 1] + "~"


def cell(median, first):
    if median is None:
        return "-"
    text = f"{median:.6f}"
    if first:
        text += f" ({median / first:.2f}x)"
    return text


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    if len(ordered) % 2:
        return ordered[middle]
    return (ordered[middle - 1] + ordered[middle]) / 2


def laid_out(title, commands, order, cells):
    """The table: a title line, a header, and a row per block size, where
    cells(kb, command number) gives the text of a cell."""
    header = ["block_kb"] + [f"{c['number']} {label_text(c['label'])}" for c in commands]
    rows = [[str(kb)] + [cells(kb, c["number"]) for c in commands] for kb in order]
    widths = [max(len(r[i]) for r in [header] + rows) for i in range(len(header))]
    lines = [title]
    for r in [header] + rows:
        first = r[0].rjust(widths[0])
        rest = [text.ljust(width) for text, width in zip(r[1:], widths[1:])]
        lines.append("  ".join([first] + rest).rstrip())
    return "\n".join(lines) + "\n"


def table(document):
    commands = document["commands"]
    points = {}  # block_kb -> {command number: point}
    order = []
    for point in document["results"]:
        kb = point["block_kb"]
        if kb not in points:
            points[kb] = {}
            order.append(kb)
        points[kb][point["command"]] = point

    def seconds(kb, number):
        point = points[kb].get(number)
        return point["summary"]["median_seconds"] if point else None

    text = laid_out("median seconds per block size; ratio to command 1", commands, order,
                    lambda kb, n: cell(seconds(kb, n), seconds(kb, 1)))

    if not all("user_seconds" in r for p in document["results"] for r in p["runs"]):
        return text

    def cpu_cell(kb, number):
        point = points[kb].get(number)
        if point is None:
            return "-"
        cpu = median([r["user_seconds"] + r["system_seconds"] for r in point["runs"]])
        wall = point["summary"]["median_seconds"]
        return f"{cpu:.6f}" + (f" ({cpu / wall:.2f}x)" if wall > 0 else "")

    return text + "\n" + laid_out(
        "median CPU seconds (user + system) per block size; ratio to the median seconds",
        commands, order, cpu_cell)


def round_trip_lines(document):
    """One line per command line with checked runs; none when nothing was checked."""
    checked = {}  # command number -> [runs checked, runs that differed, first block_kb that did]
    for point in document["results"]:
        for run in point["runs"]:
            verified = run.get("verified")  # an export of an older torvane has none
            if verified is None:
                continue
            tally = checked.setdefault(point["command"], [0, 0, None])
            tally[0] += 1
            if not verified:
                tally[1] += 1
                if tally[2] is None:
                    tally[2] = point["block_kb"]
    lines = []
    for c in document["commands"]:
        if c["number"] not in checked:
            continue
        runs, differed, first = checked[c["number"]]
        name = f"{c['number']} {label_text(c['label'])}"
        if differed:
            lines.append(f"round trip of {name}: {differed} of {runs} checked runs differed "
                         f"from the input (first at block_kb {first})")
        else:
            lines.append(f"round trip of {name}: all {runs} checked runs verified")
    return "".join(line + "\n" for line in lines)


def main(argv):
    # A label the terminal's encoding cannot show must not end the table.
    sys.stdout.reconfigure(errors="replace")
    if len(argv) != 2:
        print("usage: json_table.py FILE.json   (or - for standard input)", file=sys.stderr)
        return 2
    try:
        if argv[1] == "-":
            document = json.load(sys.stdin)
        else:
            with open(argv[1], encoding="utf-8") as f:
                document = json.load(f)
        sys.stdout.write(table(document) + round_trip_lines(document))
    except (OSError, ValueError, KeyError, TypeError) as e:
        print(f"json_table.py: cannot read {argv[1]} as a torvane JSON export: {e}",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
