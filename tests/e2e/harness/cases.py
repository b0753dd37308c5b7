"""Tables of cases in scenarios.

A step that holds `cases` stands for one step per case, in the order of the
cases; with `steps` beside it, each case repeats that whole run of steps
(a helper step and the program step it judges, say):

    [[step]]
    status = 116
    cases = [ { option = "-wc_state" }, { option = "-em_status" } ]
    args = ["-drive_index", "{sata0.index}", "{case.option}"]

    [[step]]
    cases = [ { fid = 1, status = 0 }, { fid = 194, status = 254 } ]

    [[step.steps]]
    id = "feature{case.fid}"
    command = ["e2e-helper", "nvme-feature", "{nvme0n1.path}", "{case.fid}"]
    status = 0

    [[step.steps]]
    args = ["-drive_index", "{nvme0n1.index}", "-get_feature", "{case.fid}"]
    status = "{case.status}"
    check = [ { name = "nvme_feature", fid = "{case.fid}", reference = "feature{case.fid}" } ]

"{case.NAME}" inside a text is replaced by the case's value. A value that is
nothing but "{case.NAME}" becomes the case's value itself (a number stays a
number); in a list of words a list value is spliced in, so that a case can give
several words, and a number becomes its decimal text.
A name no case defines, or a key of a case that no step uses, is an error:
a misspelt key must not leave a step without what it was meant to check.
"""

import re

CASE = re.compile(r"\{case\.([A-Za-z0-9_]+)\}")


class CaseError(ValueError):
    pass


def _substitute(value, case, used):
    if isinstance(value, str):
        whole = CASE.fullmatch(value)
        if whole:
            name = whole.group(1)
            if name not in case:
                raise CaseError(f"no case value {name!r}")
            used.add(name)
            return case[name]

        def text(m):
            if m.group(1) not in case:
                raise CaseError(f"no case value {m.group(1)!r}")
            used.add(m.group(1))
            v = case[m.group(1)]
            if isinstance(v, (list, dict)):
                raise CaseError(f"case value {m.group(1)!r} is not a text or number, but stands inside a text")
            return str(v)
        return CASE.sub(text, value)
    if isinstance(value, list):
        out = []
        for item in value:
            spliced = isinstance(item, str) and CASE.fullmatch(item)
            new = _substitute(item, case, used)
            if spliced and isinstance(new, list):
                out.extend(new)
            elif spliced and not isinstance(new, (str, dict)):
                out.append(str(new))   # a word of a command line
            else:
                out.append(new)
        return out
    if isinstance(value, dict):
        return {k: _substitute(v, case, used) for k, v in value.items()}
    return value


def expand_steps(steps):
    """The scenario's steps with every table of cases written out. Raises
    CaseError (a ValueError) naming the step and case at fault."""
    out = []
    for n, step in enumerate(steps, start=1):
        if "cases" not in step:
            if "steps" in step:
                raise CaseError(f"step {n}: steps without cases")
            out.append(step)
            continue
        cases = step["cases"]
        if not isinstance(cases, list) or not cases or not all(isinstance(c, dict) for c in cases):
            raise CaseError(f"step {n}: cases must be a list of tables, at least one")
        if "steps" in step:
            extra = set(step) - {"cases", "steps", "note"}
            if extra:
                raise CaseError(f"step {n}: with steps, the step holds only cases and steps, "
                                f"not {sorted(extra)}")
            template = step["steps"]
            if not isinstance(template, list) or not template:
                raise CaseError(f"step {n}: steps must be a list of steps, at least one")
        else:
            template = [{k: v for k, v in step.items() if k != "cases"}]
        for i, case in enumerate(cases, start=1):
            used = set()
            try:
                written = [_substitute(t, case, used) for t in template]
            except CaseError as e:
                raise CaseError(f"step {n}, case {i}: {e}") from None
            unused = set(case) - used
            if unused:
                raise CaseError(f"step {n}, case {i}: no step uses {sorted(unused)}")
            for s in written:
                if "cases" in s or "steps" in s:
                    raise CaseError(f"step {n}: a case's step holds cases of its own")
            out += written
    return out
