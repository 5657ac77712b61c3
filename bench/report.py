"""The three outputs of a run: the terminal table, the JSON data file, the chart."""

import json
import math
from dataclasses import asdict


def format_seconds(s):
    if s is None:
        return "-"
    for unit, scale in (("ns", 1e-9), ("us", 1e-6), ("ms", 1e-3)):
        if s < 1000 * scale:
            return f"{s / scale:.3g} {unit}"
    return f"{s:.3g} s"


def format_mib(m):
    return f"{m:.1f} MiB" if m is not None else "-"


def _ratio(value):
    return f"{value:.2f}" if value is not None else ""


def _gf(value):
    return f"{value:.1f}" if value is not None else ""


def _agree(result):
    return {True: "yes", False: "NO", None: ""}[result.agree]


def _peak(result, machine):
    if not (result.gemm and result.dtype and machine["peak_gflops"]):
        return None
    return machine["peak_gflops"][result.dtype]["all_cores"]


COLUMNS = (("case", 46), ("morvane", 10), ("mvn med", 10), ("reference", 16), ("ref med", 10), ("ratio", 7),
           ("ratio med", 9), ("GF/s mvn", 9), ("GF/s ref", 9), ("peak", 7), ("agree", 6))


def _join(cells):
    first, *rest = cells
    out = [first.ljust(COLUMNS[0][1])] + [c.rjust(w) for c, (_, w) in zip(rest, COLUMNS[1:])]
    return "  ".join(out).rstrip()


def header_lines():
    return [_join([name for name, _ in COLUMNS]), "  ".join("-" * w for _, w in COLUMNS)]


def row_line(r, machine):
    """One table row; skipped and failed cases carry their reason instead of figures."""
    name = r.key if r.statistic == "min" else f"{r.key} [{r.statistic}]"
    if r.status == "skipped":
        return f"{name.ljust(COLUMNS[0][1])}  skipped ({r.reason})"
    if r.status == "error":
        return f"{name.ljust(COLUMNS[0][1])}  ERROR {r.reason}"
    if r.mvn_mib is not None:
        return _join([name, format_mib(r.mvn_mib), "", f"{format_mib(r.ref_mib)} {r.reference}", "",
                      _ratio(r.ratio)])
    return _join([name, format_seconds(r.mvn_seconds), format_seconds(r.mvn_median),
                  f"{format_seconds(r.ref_seconds)} {r.reference}", format_seconds(r.ref_median), _ratio(r.ratio),
                  _ratio(r.ratio_median), _gf(r.gflops(r.mvn_seconds)), _gf(r.gflops(r.ref_seconds)),
                  _gf(_peak(r, machine)), _agree(r)])


def markdown_lines(results):
    """The timed cases as a Markdown table, for the README."""
    lines = ["| case | Morvane min / median | reference min / median | ratio min | ratio median "
             "| GFLOP/s Morvane / reference |",
             "| --- | --- | --- | --- | --- | --- |"]
    for r in results:
        if r.status != "ok":
            continue
        name = r.key if r.statistic == "min" else f"{r.key} ({r.statistic})"
        if r.mvn_mib is not None:
            lines.append(f"| {name} | {format_mib(r.mvn_mib)} | {format_mib(r.ref_mib)} {r.reference} "
                         f"| {_ratio(r.ratio)} | | |")
            continue
        gf = r.gflops(r.mvn_seconds)
        rate = f"{gf:.1f} / {r.gflops(r.ref_seconds):.1f}" if gf is not None else ""
        lines.append(f"| {name} | {format_seconds(r.mvn_seconds)} / {format_seconds(r.mvn_median)} "
                     f"| {format_seconds(r.ref_seconds)} / {format_seconds(r.ref_median)} {r.reference} "
                     f"| {_ratio(r.ratio)} | {_ratio(r.ratio_median)} | {rate} |")
    return lines


def geometric_means(results):
    """Geometric mean of the ratio per group, over the cases that ran."""
    by_group = {}
    for r in results:
        if r.ratio:
            by_group.setdefault(r.group, []).append(math.log(r.ratio))
    return {g: math.exp(sum(v) / len(v)) for g, v in by_group.items()}


def summary_lines(results):
    ran = [r for r in results if r.status == "ok"]
    skipped = [r for r in results if r.status == "skipped"]
    errors = [r for r in results if r.status == "error"]
    disagree = [r for r in ran if r.agree is False]
    lines = [f"{len(ran)} cases timed, {len(skipped)} skipped (not available), {len(errors)} errors, "
             f"{len(disagree)} with results that disagree with the reference"]
    means = geometric_means(results)
    if means:
        lines.append("geometric mean ratio morvane/reference per group (< 1: Morvane faster): "
                     + ", ".join(f"{g} {m:.2f}" for g, m in means.items()))
    for r in errors:
        lines.append(f"error in {r.key}:\n{r.detail}")
    return lines


def _record(result, machine):
    record = asdict(result)
    record["ratio"] = result.ratio
    record["ratio_median"] = result.ratio_median
    record["gflops_mvn"] = result.gflops(result.mvn_seconds)
    record["gflops_ref"] = result.gflops(result.ref_seconds)
    record["peak_gflops"] = _peak(result, machine)
    return record


def write_json(path, results, machine, settings):
    data = {"settings": settings, "machine": machine, "results": [_record(r, machine) for r in results],
            "geometric_means": geometric_means(results)}
    with open(path, "w") as f:
        json.dump(data, f, indent=1)


def write_chart(path, results, title):
    """Ratio per case on a log axis with the parity line; returns False without matplotlib."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return False
    timed = [r for r in results if r.ratio]
    if not timed:
        return False
    fig, ax = plt.subplots(figsize=(10, 1.2 + 0.24 * len(timed)))
    ys = list(range(len(timed)))[::-1]
    ratios = [r.ratio for r in timed]
    colors = ["tab:green" if x < 1 else "tab:red" for x in ratios]
    ax.hlines(ys, 1, ratios, colors=colors, linewidth=2)
    ax.scatter(ratios, ys, c=colors, zorder=3, s=18)
    for x, y in zip(ratios, ys):
        ax.annotate(f"{x:.2g}", (x, y), xytext=(4 if x >= 1 else -4, 0), textcoords="offset points",
                    ha="left" if x >= 1 else "right", va="center", fontsize=6)
    ax.axvline(1, color="black", linewidth=1)
    ax.set_xscale("log")
    ax.set_yticks(ys, [r.key for r in timed], fontsize=7)
    ax.set_ylim(-0.7, len(timed) - 0.3)
    ax.set_xlabel("ratio morvane / reference of the minimum time, or of the peak memory for memory/ cases "
                  "(log scale; < 1: Morvane better)")
    ax.set_title(title, fontsize=9)
    ax.grid(axis="x", which="both", alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)
    return True
