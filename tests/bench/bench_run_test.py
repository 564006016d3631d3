#!/usr/bin/python3
"""The benchmark's own machinery: bench/run's child runner, the I/O floor,
and the peers doing the same work as ours on a small survey.

    bench_run_test.py BUILD_DIR

BUILD_DIR holds bin/ with tavrin-host, bench_floor and bench_picture.
"""

import glob
import importlib.machinery
import importlib.util
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = None


def load_bench_run():
    loader = importlib.machinery.SourceFileLoader("bench_run", os.path.join(ROOT, "bench", "run"))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("bench_run", loader))
    loader.exec_module(module)
    return module


bench = load_bench_run()


def writes_to_stderr(size, status):
    return [sys.executable, "-c", "import sys; sys.stderr.write('e' * %d + 'END'); sys.exit(%d)" % (size, status)]


class RunOnce(unittest.TestCase):
    def run_with_deadline(self, command, folder):
        """bench.run_once in a thread; fails the test if it has not returned
        within 60 s (a child blocked on a full pipe never would)."""
        outcome = {}

        def target():
            try:
                outcome["value"] = bench.run_once(command, folder, os.path.join(folder, "out.log"))
            except bench.Failure as failure:
                outcome["failure"] = failure

        thread = threading.Thread(target=target, daemon=True)
        thread.start()
        thread.join(60)
        self.assertFalse(thread.is_alive(), "run_once did not return: the child's standard error is not drained")
        return outcome

    def test_a_child_writing_more_than_a_pipe_holds_to_stderr_finishes(self):
        # It used to hang: the pipe was read only after wait4, and a child
        # that fills a pipe (64 KiB) waits for a reader.
        with tempfile.TemporaryDirectory() as folder:
            for size in (0, 1 << 16, 4 << 20):
                with self.subTest(size=size):
                    outcome = self.run_with_deadline(writes_to_stderr(size, 0), folder)
                    wall, peak, cpu = outcome["value"]
                    self.assertGreater(wall, 0)
                    self.assertGreater(peak, 0)

    def test_a_failing_child_reports_its_whole_stderr(self):
        with tempfile.TemporaryDirectory() as folder:
            outcome = self.run_with_deadline(writes_to_stderr(1 << 20, 3), folder)
            message = str(outcome["failure"])
            self.assertIn("exited with 3", message)
            self.assertTrue(message.endswith("END"), message[-80:])


class Floor(unittest.TestCase):
    def test_reads_the_whole_input_and_writes_exactly_the_bytes_asked(self):
        floor = os.path.join(BUILD, "bin", "bench_floor")
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "in")
            with open(source, "wb") as data:
                data.write(b"y" * ((3 << 20) + 17))
            target = os.path.join(folder, "out")
            with open(target, "wb") as stale:  # a longer old file is cut
                stale.write(b"z" * (5 << 20))
            for flags, size in (([], 0), ([], 1), (["--fsync"], (2 << 20) + 5), ([], 1 << 20),
                                (["--fsync", "--writeback"], (17 << 20) + 3)):
                with self.subTest(flags=flags, size=size):
                    result = subprocess.run([floor] + flags + [source, target, str(size)], capture_output=True,
                                            text=True)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertTrue(result.stdout.startswith("%d bytes read, %d bytes written" % ((3 << 20) + 17, size)),
                                    result.stdout)
                    self.assertEqual(os.path.getsize(target), size)
            for arguments in ([source, target], [source, target, "-1"], [source, target, "12x"],
                              ["--fsync", source, target], ["--writeback", source, target, "1"]):
                with self.subTest(arguments=arguments):
                    self.assertEqual(subprocess.run([floor] + arguments, capture_output=True).returncode, 2)
            missing = subprocess.run([floor, os.path.join(folder, "none"), target, "1"], capture_output=True, text=True)
            self.assertEqual(missing.returncode, 1)
            self.assertIn("none", missing.stderr)


class Peers(unittest.TestCase):
    def test_every_peer_does_the_same_work_as_ours(self):
        # bench/run fails when a peer's drawing or point file differs from
        # ours; a small survey has every kind of point the large ones have.
        with tempfile.TemporaryDirectory() as folder:
            result = subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "bench", "run"), "--build", BUILD,
                                     "--sizes", "400", "--runs", "1", "--peer-runs", "1", "--jobs",
                                     "import,export,r2018", "--r2018-points", "400", "--work", folder,
                                     "--no-record"], capture_output=True, text=True, timeout=600)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            for way, _ in bench.PEERS["import"]:
                self.assertIn("drawings, ours and %s: equivalent" % way, result.stdout)
            for way, _ in bench.PEERS["export"]:
                self.assertIn("point files, ours and %s: point files identical" % way, result.stdout)
            # The R2018 job: ezdxf's save of the drawing and ours hold the
            # same points, and the drawing is the import's, whole.
            for way, _ in bench.PEERS["r2018"]:
                self.assertIn("R2018 drawings, ours and %s: equivalent: 900 inserts" % way, result.stdout)
            with open(os.path.join(folder, "results.json")) as saved:
                job = json.load(saved)["results"]["400"]["r2018"]
            self.assertEqual(job["entities"], 2500)
            self.assertGreater(job["bytes"]["r2018.dxf"], job["bytes"]["r12.dxf"])

    def test_the_entities_of_a_drawing_are_counted_in_its_entities_section_only(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "d.dxf")
            with open(path, "w") as drawing:
                drawing.write("  0\nSECTION\n  2\nBLOCKS\n  0\nBLOCK\n  0\nLINE\n  0\nENDBLK\n  0\nENDSEC\n"
                              "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\n0\n  0\nINSERT\n  0\nSEQEND\n"
                              "  0\nENDSEC\n  0\nSECTION\n  2\nOBJECTS\n  0\nDICTIONARY\n  0\nENDSEC\n  0\nEOF\n")
            self.assertEqual(bench.entity_count(path), 3)


class Scaling(unittest.TestCase):
    def test_the_two_sizes_run_in_turn_each_with_its_load_average(self):
        with tempfile.TemporaryDirectory() as folder:
            result = subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "bench", "run"), "--build", BUILD,
                                     "--jobs", "scaling", "--scaling-points", "200,800", "--scaling-pairs", "2",
                                     "--work", folder, "--no-record"], capture_output=True, text=True, timeout=300)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            with open(os.path.join(folder, "results.json")) as saved:
                job = json.load(saved)["results"]["800"]["scaling"]
            self.assertEqual([(run["pair"], run["points"]) for run in job["runs"]],
                             [(1, 200), (1, 800), (2, 200), (2, 800)])
            for run in job["runs"]:
                self.assertGreater(run["wall"], 0)
                self.assertGreaterEqual(run["load"], 0)
            self.assertIn("import of 800 points in at most 4.4 times the 200 time", result.stdout)
            self.assertFalse(os.path.exists(os.path.join(folder, "scaling")), "its surveys and drawings are removed")

    def test_the_ratio_is_of_the_medians_and_the_spread_of_the_pairs(self):
        # The second pair ran under a load that slowed the larger size.
        walls = [(1, 10, 1.0), (1, 40, 3.8), (2, 10, 1.1), (2, 40, 5.5), (3, 10, 0.9), (3, 40, 4.0)]
        job = {"small": 10, "large": 40, "pairs": 3,
               "runs": [{"pair": pair, "points": size, "wall": wall, "cpu": wall / 2, "peak": 4000, "load": pair * 10}
                        for pair, size, wall in walls]}
        figures = bench.scaling_figures(job)
        self.assertAlmostEqual(figures["ratio"], 4.0)
        self.assertAlmostEqual(figures["pair_low"], 3.8)
        self.assertAlmostEqual(figures["pair_high"], 5.5 / 1.1)
        self.assertEqual((figures["load_low"], figures["load_high"]), (10, 30))
        [(what, value, met)] = bench.scaling_targets({40: {"scaling": job}})
        self.assertEqual(what, "import of 40 points in at most 4.4 times the 10 time")
        self.assertTrue(met, value)
        job["runs"][3]["wall"] = job["runs"][5]["wall"] = 4.5  # medians 1.0 and 4.5
        self.assertFalse(bench.scaling_targets({40: {"scaling": job}})[0][2])

    def test_sizes_not_given_smaller_first_are_refused(self):
        for sizes in ("4000000,1000000", "1000000", "1000000,x", "0,4"):
            with self.subTest(sizes=sizes):
                result = subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "bench", "run"), "--jobs", "scaling",
                                         "--scaling-points", sizes], capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("--scaling-points", result.stderr)


class BenchDxf(unittest.TestCase):
    """bench_dxf keeps its files in a folder of its own under TMPDIR and
    leaves nothing there, however it ends."""

    def run_in(self, tmp, *arguments):
        return subprocess.Popen([os.path.join(BUILD, "bin", "bench_dxf")] + list(arguments),
                                env=dict(os.environ, TMPDIR=tmp), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True)

    def test_runs_at_once_keep_apart_and_leave_another_runs_files(self):
        # It used to write to and then remove TMPDIR/tavrin-bench-dxf, the
        # same folder for every run.
        with tempfile.TemporaryDirectory() as tmp:
            other = os.path.join(tmp, "tavrin-bench-dxf")
            os.mkdir(other)
            with open(os.path.join(other, "ours.dxf"), "w") as theirs:
                theirs.write("another run's drawing")
            runs = [self.run_in(tmp, "3000", "--no-peer", "--version", "R2018") for _ in range(3)]
            for run in runs:
                out, err = run.communicate(timeout=120)
                self.assertEqual(run.returncode, 0, err)
                self.assertIn("R2018: file", out)
            self.assertEqual(os.listdir(tmp), ["tavrin-bench-dxf"])
            with open(os.path.join(other, "ours.dxf")) as theirs:
                self.assertEqual(theirs.read(), "another run's drawing")

    def test_a_stop_signal_ends_the_run_and_its_peer_and_removes_its_folder(self):
        with tempfile.TemporaryDirectory() as tmp:
            run = self.run_in(tmp, "20000")
            # Its own drawing is saved, so ezdxf's peer is what runs now.
            deadline = time.monotonic() + 60
            while not glob.glob(os.path.join(tmp, "tavrin-bench-dxf-*", "ours.dxf")) and time.monotonic() < deadline:
                time.sleep(0.05)
            run.send_signal(signal.SIGTERM)
            # The peer alone takes some 20 s more: it must be ended, not
            # waited for.
            try:
                _, err = run.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                run.kill()
                run.communicate()
                self.fail("bench_dxf waited for its peer after SIGTERM")
            self.assertEqual(run.returncode, 128 + signal.SIGTERM, err)
            self.assertIn("stopped by SIGTERM", err)
            self.assertEqual(os.listdir(tmp), [])

    def test_an_unusable_temporary_folder_is_said_and_ends_the_run(self):
        with tempfile.TemporaryDirectory() as tmp:
            missing = os.path.join(tmp, "none")
            run = self.run_in(missing, "100", "--no-peer")
            out, err = run.communicate(timeout=60)
            self.assertEqual(run.returncode, 1)
            self.assertIn("bench_dxf: ", err)
            self.assertEqual(out, "")
            self.assertEqual(os.listdir(tmp), [])


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv.pop(1))
    unittest.main()
