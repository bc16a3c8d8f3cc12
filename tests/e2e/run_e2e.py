#!/usr/bin/env python3
"""End-to-end cases for both programs: each case starts the real program in a real terminal
(tmux; the Windows program under Wine, which gives it a Windows console there), types its keys,
and checks the screen line by line and the files afterwards.

The cases are the *.json files beside this one (common.json holds the shared screen lines); their
format is described in FORMAT.md. The harness is in parts: programs.py (the two programs and
their platforms), terminal.py (tmux, the lanes of cases), fixtures.py (the files of a case),
checks.py (screen, files and temporary folder after each run) and cases.py (one case and its
runs); this file picks the cases and runs them in lanes side by side.
"""
import argparse
import json
import os
import signal
import sys
import threading

from cases import run_case
from programs import Program, peer_preset
from terminal import Worker

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", choices=["native", "windows"], required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--peer-root", help="folder of the preset builds, where the other program is found")
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--only", help="run only the cases whose name holds this text")
    parser.add_argument("--show", action="store_true", help="print the screens of passing cases too")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("KOLVEX_E2E_JOBS", "3")),
                        help="cases run side by side, each lane in its own terminal server and Wine prefix")
    parser.add_argument("cases", nargs="+")
    options = parser.parse_args()
    program = Program(options.program, options.build)
    other = "native" if program.kind == "windows" else "windows"
    peer = Program(other, os.path.join(options.peer_root, peer_preset(other))) if options.peer_root else None
    # A peer whose preset was configured, or that ./test.sh built, must be there.
    peer_required = peer is not None and (os.path.isdir(peer.build) or
                                          os.environ.get("KOLVEX_E2E_PEER_REQUIRED") == "1")
    missing_peer = None
    if peer is not None and not peer.available():
        missing_peer, peer = peer.exe, None
    common = json.load(open(os.path.join(HERE, "common.json"), encoding="utf-8"))
    # Outcome and report of each selected case, in the order of the case files.
    results = []
    todo = []
    for path in options.cases:
        for data in json.load(open(path, encoding="utf-8")):
            if options.only and options.only not in data["name"]:
                continue
            if data.get("platform", program.kind) != program.kind:
                continue
            needs_peer = any(run.get("by") == "peer" for run in data.get("runs", []))
            if needs_peer and peer is None and peer_required:
                results.append(("FAIL", ["[%s] FAIL: %s\n    the other program is missing: %s"
                                         % (program.kind, data["name"], missing_peer)]))
            elif needs_peer and peer is None:
                results.append(("skipped", ["[%s] skipped (the other program's preset was never configured): %s"
                                            % (program.kind, data["name"])]))
            else:
                results.append(None)
                todo.append((len(results) - 1, data))
    done = threading.Condition()
    pending = iter(todo)

    def lane(worker):
        try:
            worker.start()
            while True:
                with done:
                    index, data = next(pending, (None, None))
                if data is None:
                    break
                result = run_case(data, worker.program, worker.peer, common, options)
                with done:
                    results[index] = result
                    done.notify_all()
        finally:
            worker.stop()
            with done:
                # A lane that could not start leaves its cases to the others; the last one to end
                # fails whatever is left.
                lanes.remove(worker)
                if not lanes:
                    for index, data in pending:
                        results[index] = ("FAIL", ["[%s] FAIL: %s\n    no lane could run it" % (program.kind,
                                                                                          data["name"])])
                done.notify_all()

    lanes = [Worker(i, program, peer) for i in range(max(1, min(options.jobs, len(todo))))] if todo else []
    threads = [threading.Thread(target=lane, args=(worker,), daemon=True) for worker in lanes]
    for thread in threads:
        thread.start()
    # A stopped run (Ctrl+C, or SIGTERM from a timeout) takes its servers with it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("end-to-end run stopped"))
    try:
        # Reports come in the order of the case files, each as soon as it and all before it are done.
        for index in range(len(results)):
            with done:
                done.wait_for(lambda: results[index] is not None)
            print("\n".join(results[index][1]), flush=True)
    except BaseException:
        for worker in list(lanes):
            worker.stop()
        raise
    for thread in threads:
        thread.join()
    outcomes = [result[0] for result in results]
    passed, failed, skipped = (outcomes.count(o) for o in ("ok", "FAIL", "skipped"))
    print("%s end-to-end: %d passed, %d failed, %d skipped" % (program.kind, passed, failed, skipped))
    if not results:
        print("no case matched the selection")
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
