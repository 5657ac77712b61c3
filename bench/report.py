"""The outputs of a run: the terminal table, the Markdown table for the README
(with its caption), the JSON data file and the chart."""

import json
import math
from dataclasses import asdict

from . import blas
from .runner import COLLAPSE_FACTOR
from .timing import PASSES

_UNITS = (("ns", 1e-9), ("us", 1e-6), ("ms", 1e-3), ("s", 1.0))
_REFERENCES = {"numpy": "NumPy", "scipy": "SciPy"}


def _unit(s):
    for unit, scale in _UNITS[:-1]:
        if s < 1000 * scale:
            return unit, scale
    return _UNITS[-1]


def format_seconds(s):
    if s is None:
        return "-"
    unit, scale = _unit(s)
    return f"{s / scale:.3g} {unit}"


def _digits(v):
    return f"{v:.0f}" if v >= 100 else f"{v:.1f}" if v >= 10 else f"{v:.2f}"


def format_quartiles(quartiles, median):
    """The interquartile range in the median's unit, without the unit: "1.60–1.66"."""
    if not quartiles:
        return ""
    _, scale = _unit(median)
    return "–".join(_digits(q / scale) for q in quartiles)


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


def collapse_note(r):
    """Why a case's ratio is withheld, or "" when it is not."""
    if not r.collapse:
        return ""
    who = _REFERENCES.get(r.reference, r.reference)
    return (f"not compared: {who} took {format_seconds(r.ref_median)} on {r.ref_threads} threads, "
            f"{r.collapse:.1f}x its {format_seconds(r.ref_one_thread)} on one")


def _notes(r):
    notes = [collapse_note(r), "results DISAGREE" if r.agree is False else "", r.note]
    return "; ".join(n for n in notes if n)


COLUMNS = (("case", 46), ("morvane", 9), ("IQR", 13), ("reference", 15), ("IQR", 13), ("ref 1 thr", 9),
           ("ratio med", 9), ("GF/s mvn", 8), ("GF/s ref", 8), ("peak", 6), ("agree", 5))


def _join(cells):
    first, *rest = cells
    out = [first.ljust(COLUMNS[0][1])] + [c.rjust(w) for c, (_, w) in zip(rest, COLUMNS[1:])]
    return "  ".join(out).rstrip()


def header_lines():
    return [_join([name for name, _ in COLUMNS]) + "  note", "  ".join("-" * w for _, w in COLUMNS)]


def row_line(r, machine):
    """One table row; skipped and failed cases carry their reason instead of figures."""
    if r.status == "skipped":
        return f"{r.key.ljust(COLUMNS[0][1])}  skipped ({r.reason})"
    if r.status == "error":
        return f"{r.key.ljust(COLUMNS[0][1])}  ERROR {r.reason}"
    if r.mvn_mib is not None:
        return _join([r.key, format_mib(r.mvn_mib), "", f"{format_mib(r.ref_mib)} {r.reference}", "", "",
                      _ratio(r.ratio)])
    line = _join([r.key, format_seconds(r.mvn_median), format_quartiles(r.mvn_quartiles, r.mvn_median),
                  f"{format_seconds(r.ref_median)} {r.reference}", format_quartiles(r.ref_quartiles, r.ref_median),
                  format_seconds(r.ref_one_thread) if r.ref_one_thread else "", _ratio(r.ratio) or "-",
                  _gf(r.gflops(r.mvn_median)), _gf(r.gflops(r.ref_median)), _gf(_peak(r, machine)), _agree(r)])
    notes = _notes(r)
    return f"{line}  {notes}" if notes else line


def caption_lines(machine, settings):
    """What, where and how the table was measured: the paragraph above it in the README."""
    threads = machine["morvane_threads"]
    versions = {"NumPy": machine["numpy"], "SciPy": machine["scipy"]}
    libs = "; ".join(f"{who} {versions.get(who, '')} on {label}".replace("  ", " ")
                     for who, label in blas.by_owner(machine["blas"]).items())
    loads = [f"{settings[k]:.1f} at {w}" for k, w in (("load_start", "start"), ("load_end", "end"))
             if settings.get(k) is not None]
    ref_threads = settings.get("ref_threads") or threads
    return [
        f"Measured {settings['date']} on {machine['cpu']} ({machine['cores']} cores, {machine['isa']})"
        + (f", load average {' and '.join(loads)}" if loads else "") + ". "
        f"Morvane {machine['morvane']} on {threads} thread{'s' if threads > 1 else ''}; {libs}; "
        f"every BLAS held at {ref_threads} thread{'s' if ref_threads > 1 else ''}. "
        f"Times are medians per call with the interquartile range of the samples in brackets: "
        f"{settings['budget_seconds']:g} s of sampling per case{' (--quick)' if settings.get('quick') else ''}, "
        f"in {PASSES} passes per side, the sides taking turns. Ratio = Morvane median / reference median "
        "(below 1: Morvane faster); memory/ rows give the peak memory beyond inputs and result instead. "
        f"A case whose reference ran more than {COLLAPSE_FACTOR:g}x slower than on one thread is not compared.",
    ]


def markdown_lines(results, machine, settings):
    """The caption and the Markdown table of the cases that ran, for the README."""
    lines = caption_lines(machine, settings) + [
        "",
        "| case | Morvane | reference | ratio | GFLOP/s Morvane / reference | note |",
        "| --- | --- | --- | --- | --- | --- |"]
    for r in results:
        if r.status != "ok":
            continue
        who = _REFERENCES.get(r.reference, r.reference)
        if r.mvn_mib is not None:
            lines.append(f"| {r.key} | {format_mib(r.mvn_mib)} | {who} {format_mib(r.ref_mib)} "
                         f"| {_ratio(r.ratio)} | | {r.note} |")
            continue
        gf = r.gflops(r.mvn_median)
        rate = f"{gf:.1f} / {'–' if r.collapse else f'{r.gflops(r.ref_median):.1f}'}" if gf is not None else ""
        lines.append(f"| {r.key} | {format_seconds(r.mvn_median)} ({format_quartiles(r.mvn_quartiles, r.mvn_median)}) "
                     f"| {who} {format_seconds(r.ref_median)} ({format_quartiles(r.ref_quartiles, r.ref_median)}) "
                     f"| {_ratio(r.ratio) or '–'} | {rate} | {_notes(r)} |")
    return lines


def geometric_means(results):
    """Geometric mean of the published ratio per group, over the cases compared."""
    by_group = {}
    for r in results:
        if r.status == "ok" and r.ratio:
            by_group.setdefault(r.group, []).append(math.log(r.ratio))
    return {g: math.exp(sum(v) / len(v)) for g, v in by_group.items()}


def summary_lines(results):
    ran = [r for r in results if r.status == "ok"]
    skipped = [r for r in results if r.status == "skipped"]
    errors = [r for r in results if r.status == "error"]
    disagree = [r for r in ran if r.agree is False]
    collapsed = [r for r in ran if r.collapse]
    lines = [f"{len(ran)} cases timed, {len(skipped)} skipped (not available), {len(errors)} errors, "
             f"{len(disagree)} with results that disagree with the reference, {len(collapsed)} not compared "
             f"(reference over {COLLAPSE_FACTOR:g}x its one-thread time)"]
    for r in collapsed:
        lines.append(f"  {r.key}: {collapse_note(r)}")
    means = geometric_means(results)
    if means:
        lines.append("geometric mean ratio morvane/reference per group, over the cases compared "
                     "(< 1: Morvane faster): " + ", ".join(f"{g} {m:.2f}" for g, m in means.items()))
    for r in errors:
        lines.append(f"error in {r.key}:\n{r.detail}")
    return lines


def _record(result, machine):
    record = asdict(result)
    record["ratio"] = result.ratio
    record["ratio_median"] = result.ratio_median
    record["ratio_min"] = result.ratio_min
    record["collapse"] = result.collapse
    record["gflops_mvn"] = result.gflops(result.mvn_median)
    record["gflops_ref"] = result.gflops(result.ref_median)
    record["peak_gflops"] = _peak(result, machine)
    return record


def write_json(path, results, machine, settings):
    data = {"settings": settings, "machine": machine, "results": [_record(r, machine) for r in results],
            "geometric_means": geometric_means(results)}
    with open(path, "w") as f:
        json.dump(data, f, indent=1)


def chart_cases(results):
    """The cases the chart shows: those with a published ratio."""
    return [r for r in results if r.status == "ok" and r.ratio]


def write_chart(path, results, title):
    """Ratio per case on a log axis with the parity line; returns False without matplotlib."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        from matplotlib import ticker
    except ImportError:
        return False
    shown = chart_cases(results)
    if not shown:
        return False
    left_out = sum(1 for r in results if r.status == "ok" and r.collapse)
    fig, ax = plt.subplots(figsize=(11, 1.6 + 0.26 * len(shown)))
    ys = list(range(len(shown)))[::-1]
    ratios = [r.ratio for r in shown]
    colors = ["tab:green" if x < 1 else "tab:red" for x in ratios]
    ax.hlines(ys, 1, ratios, colors=colors, linewidth=2)
    ax.scatter(ratios, ys, c=colors, zorder=3, s=20)
    for x, y in zip(ratios, ys):
        text = f"{x:.2g}" if x < 0.1 else f"{x:.2f}" if x < 10 else f"{x:.0f}"
        ax.annotate(text, (x, y), xytext=(5 if x >= 1 else -5, 0), textcoords="offset points",
                    ha="left" if x >= 1 else "right", va="center", fontsize=8,
                    bbox={"boxstyle": "square,pad=0.1", "facecolor": "white", "edgecolor": "none", "alpha": 0.8})
    ax.axvline(1, color="black", linewidth=1)
    ax.set_xscale("log")
    # Ticks at 1, 2 and 5 of each decade, written as plain numbers.
    ax.xaxis.set_major_locator(ticker.LogLocator(subs=(1, 2, 5)))
    ax.xaxis.set_major_formatter(ticker.FuncFormatter(lambda v, _: f"{v:g}"))
    ax.xaxis.set_minor_formatter(ticker.NullFormatter())
    # Room on both sides for the value labels beyond the outermost points.
    low, high = min(ratios + [1.0]), max(ratios + [1.0])
    ax.set_xlim(low / 1.8, high * 1.8)
    ax.set_yticks(ys, [r.key for r in shown], fontsize=8)
    ax.set_ylim(-0.7, len(shown) - 0.3)
    label = "Morvane / reference: median time, or peak memory for memory/ cases (log scale; < 1: Morvane better)"
    if left_out:
        label += f"\n{left_out} case{'s' if left_out > 1 else ''} not shown: reference slower than on one thread"
    ax.set_xlabel(label, fontsize=9)
    ax.set_title(title, fontsize=10)
    ax.grid(axis="x", which="both", alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)
    return True
