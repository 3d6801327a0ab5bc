"""FTP server for the tests: pyftpdlib on 127.0.0.1, one user with full
rights on a root folder. Prints "PORT <n>" once it listens. Every new control
connection appends "CONNECT" to the --log file. Misbehaviours on request:
  --drop-after N    the first upload that has received N bytes loses its
                    connection (data and control), the way a server that goes
                    away mid-upload behaves;
  --refuse-active   PORT and EPRT are refused: only passive data connections;
  --stall           uploads are accepted but their data is never read."""

import argparse
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--drop-after", type=int, default=0)
    ap.add_argument("--refuse-active", action="store_true")
    ap.add_argument("--stall", action="store_true")
    args = ap.parse_args()

    class Dtp(DTPHandler):
        dropped = False

        def enable_receiving(self, type, cmd):
            super().enable_receiving(type, cmd)
            if args.stall:
                self.del_channel()

        def handle_read(self):
            DTPHandler.handle_read(self)
            if (args.drop_after > 0 and not Dtp.dropped and self.receive
                    and self.tot_bytes_received >= args.drop_after):
                Dtp.dropped = True
                self.file_obj.flush()
                self.cmd_channel.close()

        handle_read_event = handle_read

    class Handler(FTPHandler):
        dtp_handler = Dtp

        def on_connect(self):
            with open(args.log, "a") as f:
                f.write("CONNECT\n")

        def ftp_PORT(self, line):
            if args.refuse_active:
                self.respond("500 Active mode is not allowed here.")
                return
            FTPHandler.ftp_PORT(self, line)

        def ftp_EPRT(self, line):
            if args.refuse_active:
                self.respond("500 Active mode is not allowed here.")
                return
            FTPHandler.ftp_EPRT(self, line)

    auth = DummyAuthorizer()
    auth.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    Handler.authorizer = auth
    Handler.passive_ports = None
    Handler.permit_foreign_addresses = False
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.address[1], flush=True)
    sys.stdout.flush()
    server.serve_forever(timeout=0.2)


if __name__ == "__main__":
    main()
