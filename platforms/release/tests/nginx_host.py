"""A release's folder on a real web server: Debian's nginx, started by the
tests on 127.0.0.1, with the configuration that a host of a release is
given (platforms/release/nginx.conf) inside a server block of the tests'
own. The folder may be a link, which the server follows at each request:
pointing it at another folder serves another release at the same address.

  python3 nginx_host.py FOLDER   serves FOLDER, prints its address, and
                                 serves it until its input is closed
"""
import contextlib
import os
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# What a host of a release puts in its server block.
SITE = os.path.join(HERE, "..", "nginx.conf")
NGINX = "/usr/sbin/nginx"
# The longest that the server may take to listen, or to stop.
LIMIT = 20

SERVER = """daemon off;
master_process off;
worker_processes 1;
pid {prefix}/nginx.pid;
error_log {prefix}/error.log;
events {{ worker_connections 256; }}
http {{
    access_log off;
    client_body_temp_path {prefix}/client;
    proxy_temp_path {prefix}/proxy;
    fastcgi_temp_path {prefix}/fastcgi;
    uwsgi_temp_path {prefix}/uwsgi;
    scgi_temp_path {prefix}/scgi;
    server {{
        listen 127.0.0.1:{port};
        server_name localhost;
        root {root};
        include {site};
    }}
}}
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    with socket.socket() as s:
        s.settimeout(1)
        return s.connect_ex(("127.0.0.1", port)) == 0


@contextlib.contextmanager
def served(folder):
    """nginx serving `folder` on 127.0.0.1 for as long as the block runs:
    its address, ending in a slash."""
    with tempfile.TemporaryDirectory(prefix="twofires-nginx-") as prefix:
        # A port that another program takes between its choice and nginx's
        # start is another port's turn.
        for _ in range(10):
            port = free_port()
            conf = os.path.join(prefix, "nginx.conf")
            with open(conf, "w") as f:
                f.write(SERVER.format(prefix=prefix, port=port, root=os.path.abspath(folder),
                                      site=os.path.abspath(SITE)))
            proc = subprocess.Popen([NGINX, "-p", prefix, "-c", conf, "-e",
                                     os.path.join(prefix, "error.log")],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE)
            deadline = time.monotonic() + LIMIT
            while proc.poll() is None and not listening(port) and time.monotonic() < deadline:
                time.sleep(0.02)
            if proc.poll() is None and listening(port):
                break
            proc.kill()
            proc.wait(LIMIT)
            with open(os.path.join(prefix, "error.log"), errors="replace") as f:
                said = f.read()
            if "Address already in use" not in said:
                raise RuntimeError(f"nginx did not start: {said[-2000:]}")
        else:
            raise RuntimeError("nginx found no free port")
        try:
            yield f"http://127.0.0.1:{port}/"
        finally:
            proc.terminate()
            try:
                proc.wait(LIMIT)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait(LIMIT)
            proc.stderr.close()


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: nginx_host.py FOLDER")
    with served(sys.argv[1]) as url:
        print(url, flush=True)
        sys.stdin.read()
