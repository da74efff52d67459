#!/usr/bin/env python3
# Zorvan. Licensed under the BSD 2-Clause licence.
# webrtc_loopback.py: runs headless Firefox with the built gmp-zorvan folder on a local page that makes a
# WebRTC loopback call with H.264 forced; passes when pictures were encoded and decoded through the
# plug-in and the received pictures match the drawn pattern. Exit 0 pass, 1 fail, 77 skipped.
import argparse
import http.server
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))

PREFS = {
    # Off the network: everything but the local page goes to a closed port.
    "network.proxy.type": 1,
    "network.proxy.http": "127.0.0.1",
    "network.proxy.http_port": 9,
    "network.proxy.ssl": "127.0.0.1",
    "network.proxy.ssl_port": 9,
    "network.proxy.allow_hijacking_localhost": False,
    "network.trr.mode": 5,
    "network.dns.disablePrefetch": True,
    "network.prefetch-next": False,
    "network.predictor.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "datareporting.healthreport.uploadEnabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "toolkit.telemetry.enabled": False,
    "toolkit.telemetry.unified": False,
    "app.update.enabled": False,
    "app.update.auto": False,
    "extensions.update.enabled": False,
    "media.gmp-manager.url": "http://127.0.0.1:9/",
    "services.settings.server": "http://127.0.0.1:9/",
    "media.gmp-provider.enabled": False,
    # Loopback WebRTC, received pictures decoded through the plug-in.
    "media.peerconnection.ice.loopback": True,
    "media.peerconnection.ice.force_interface": "lo",
    "media.peerconnection.ice.obfuscate_host_addresses": False,
    "media.peerconnection.ice.tcp": False,
    "media.navigator.mediadatadecoder_h264_enabled": False,
    "media.webrtc.hw.h264.enabled": False,
    # Page plumbing.
    "devtools.console.stdout.content": True,
    "dom.allow_scripts_to_close_windows": True,
    "media.autoplay.default": 0,
}


def find_firefox(explicit):
    if explicit:
        return explicit if os.access(explicit, os.X_OK) else None
    for name in ("firefox-esr", "firefox"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Reports:
    def __init__(self):
        self.lock = threading.Lock()
        self.report = None
        self.closed = False
        self.logs = []


def make_handler(reports):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            if self.path.split("?")[0] != "/":
                self.send_error(404)
                return
            with open(os.path.join(HERE, "webrtc_loopback.html"), "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            data = self.rfile.read(min(length, 1 << 20))
            try:
                obj = json.loads(data.decode("utf-8"))
            except ValueError:
                obj = {"raw": data.decode("utf-8", "replace")}
            with reports.lock:
                if self.path == "/report" and reports.report is None:
                    reports.report = obj
                elif self.path == "/closed":
                    reports.closed = True
                elif self.path == "/log":
                    reports.logs.append(obj.get("msg", ""))
            self.send_response(204)
            self.end_headers()

    return Handler


def stop_group(proc):
    """Ends the browser's own process group (started by us, by its id), then waits for it."""
    if proc.poll() is not None:
        return
    for sig, wait in ((signal.SIGTERM, 5), (signal.SIGKILL, 5)):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            return
        try:
            proc.wait(timeout=wait)
            return
        except subprocess.TimeoutExpired:
            continue


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--plugin-dir", required=True, help="the version folder gmp-zorvan/<version>")
    ap.add_argument("--firefox", default="", help="browser executable (default: firefox-esr or firefox on PATH)")
    ap.add_argument("--timeout", type=float, default=120.0, help="hard time limit in seconds")
    ap.add_argument("--psnr-floor", type=float, default=25.0, help="lowest median PSNR in dB")
    ap.add_argument("--min-frames", type=int, default=60, help="frames encoded and decoded at least")
    ap.add_argument("--packetization-mode", choices=("0", "1", "any"), default="any",
                    help="offer only the H.264 entries of this packetization mode (0: the host sets a payload limit)")
    ap.add_argument("--keep", action="store_true", help="keep the profile and the browser log")
    args = ap.parse_args()

    firefox = find_firefox(args.firefox)
    if not firefox:
        print("skipped: no firefox-esr or firefox on PATH (apt-get install firefox-esr)")
        return 77
    lib = os.path.join(args.plugin_dir, "libzorvan.so")
    if not os.path.isfile(lib) or not os.path.isfile(os.path.join(args.plugin_dir, "zorvan.info")):
        print("fail: %s does not hold libzorvan.so and zorvan.info" % args.plugin_dir)
        return 1

    work = tempfile.mkdtemp(prefix="zorvan-browser-")
    profile = os.path.join(work, "profile")
    os.mkdir(profile)
    with open(os.path.join(profile, "user.js"), "w") as f:
        for key, value in PREFS.items():
            f.write("user_pref(%s, %s);\n" % (json.dumps(key), json.dumps(value)))

    reports = Reports()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(reports))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    if args.packetization_mode != "any":
        url += "?mode=" + args.packetization_mode

    env = dict(os.environ)
    env["MOZ_GMP_PATH"] = os.path.abspath(args.plugin_dir)
    env["MOZ_LOG"] = "GMP:5"
    env["MOZ_CRASHREPORTER_DISABLE"] = "1"
    env.pop("MOZ_DISABLE_GMP_SANDBOX", None)  # the plug-in runs in its sandbox
    log_path = os.path.join(work, "firefox.log")
    log = open(log_path, "wb")
    start = time.time()
    proc = subprocess.Popen([firefox, "--headless", "--no-remote", "--profile", profile, url], env=env,
                            stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        while time.time() - start < args.timeout:
            with reports.lock:
                if reports.closed or (reports.report is not None and "error" in reports.report):
                    break
            if proc.poll() is not None:
                break
            time.sleep(0.25)
    finally:
        stop_group(proc)
        server.shutdown()
        log.close()
    elapsed = time.time() - start

    with open(log_path, "rb") as f:
        text = f.read().decode("utf-8", "replace")
    loaded = "gmp-zorvan" in text
    # After the hang-up the host completes both codecs and ends the plug-in process; reason 3 is a
    # normal shutdown (4 would be a crash).
    reasons = re.findall(r"GMPParent\[[^\]]*\] ActorDestroy: \((\d+)\)", text)
    clean_exit = bool(reasons) and all(r == "3" for r in reasons)
    report = reports.report
    for line in reports.logs:
        print("page: " + line)
    print("browser: %s, %.1f s, plug-in folder named in the host's log: %s" % (firefox, elapsed, loaded))
    ok = True
    if report is None:
        print("fail: the page sent no report within %.0f s" % args.timeout)
        ok = False
    else:
        print("report: " + json.dumps(report, sort_keys=True))
        if "error" in report:
            print("fail: " + report["error"])
            ok = False
        else:
            checks = [
                ("frames encoded >= %d" % args.min_frames, report.get("framesEncoded", 0) >= args.min_frames),
                ("frames decoded >= %d" % args.min_frames, report.get("framesDecoded", 0) >= args.min_frames),
                ("sent as H.264", report.get("sendCodec", "").lower() == "video/h264"),
                ("received as H.264", report.get("recvCodec", "").lower() == "video/h264"),
                ("median PSNR >= %.1f dB" % args.psnr_floor, report.get("psnrMedian", 0) >= args.psnr_floor),
                ("the host loaded gmp-zorvan", loaded),
                ("the plug-in process ended normally after the hang-up (%s)" % ",".join(reasons), clean_exit),
            ]
            if args.packetization_mode != "any":
                one = "packetization-mode=1" in report.get("sendFmtp", "")
                checks.append(("packetization mode %s negotiated" % args.packetization_mode,
                               one == (args.packetization_mode == "1")))
            for name, passed in checks:
                print("%s: %s" % ("pass" if passed else "FAIL", name))
                ok = ok and passed
    if not ok or args.keep:
        print("browser log: " + log_path)
        if not ok:
            tail = [l for l in text.splitlines() if "GMP" in l or "zorvan" in l.lower() or "loopback" in l]
            for line in tail[-40:]:
                print("  " + line)
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
