"""Output that cannot be written fails the command: a full device or a reader
that went away gives exit status 1 and a note on stderr, never a success."""
import os
import subprocess

import harness


class OutputErrors(harness.TarnTestCase):
    def run_to(self, args, stdout, stderr=subprocess.PIPE):
        proc = subprocess.run([harness.TARN, *args], stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                              env=self.sb.env(), cwd=self.sb.home, timeout=60)
        err = proc.stderr.decode() if proc.stderr is not None else None
        return proc.returncode, err

    def test_full_device(self):
        for args in (["--version"], ["--help"], ["help"]):
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                code, err = self.run_to(args, full)
                self.assertEqual(err, "tarn: write error: no space left on device\n")
                self.assertEqual(code, 1)

    def test_closed_pipe(self):
        for args in (["--version"], ["--help"]):
            with self.subTest(args=args):
                reader, writer = os.pipe()
                os.close(reader)
                try:
                    code, err = self.run_to(args, writer)
                finally:
                    os.close(writer)
                # Not killed by SIGPIPE (-13): the broken pipe is reported.
                self.assertEqual(err, "tarn: write error: broken pipe\n")
                self.assertEqual(code, 1)

    def test_unused_full_stderr_is_no_failure(self):
        with open("/dev/full", "wb") as full:
            code, _ = self.run_to(["--version"], subprocess.DEVNULL, stderr=full)
        self.assertEqual(code, 0)

    def test_working_output_keeps_status(self):
        code, err = self.run_to(["--version"], subprocess.DEVNULL)
        self.assertEqual((code, err), (0, ""))


if __name__ == "__main__":
    harness.main()
