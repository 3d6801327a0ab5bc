"""FTP server for the tests: pyftpdlib on 127.0.0.1, one user with full
rights on a root folder. Prints "PORT <n>" once it listens. Every new control
connection appends "CONNECT" to the --log file. Misbehaviours on request:
  --drop-after N    the first upload that has received N bytes loses its
                    connection (data and control), the way a server that goes
                    away mid-upload behaves;
  --refuse-active   PORT and EPRT are refused: only passive data connections;
  --stall           uploads are accepted but their data is never read;
  --tls CERT KEY    explicit FTPS (AUTH TLS) with that certificate, required
                    on the control and the data connections: a client that
                    does not ask for TLS cannot log in."""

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
    ap.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = ap.parse_args()

    base_handler, base_dtp = FTPHandler, DTPHandler
    if args.tls:
        # Needs PyOpenSSL (Debian: python3-openssl).
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler
        base_handler, base_dtp = TLS_FTPHandler, TLS_DTPHandler

    class Dtp(base_dtp):
        dropped = False

        def enable_receiving(self, type, cmd):
            super().enable_receiving(type, cmd)
            if args.stall:
                self.del_channel()

        def handle_read(self):
            base_dtp.handle_read(self)
            if (args.drop_after > 0 and not Dtp.dropped and self.receive
                    and self.tot_bytes_received >= args.drop_after):
                Dtp.dropped = True
                self.file_obj.flush()
                self.cmd_channel.close()

        # The TLS handler's own read event runs the handshake first.
        if not args.tls:
            handle_read_event = handle_read
        else:
            # curl starts the TLS handshake of a data connection as soon as
            # it connects, before it sends the command; pyftpdlib takes a
            # data connection that is readable before its command for a
            # closed one and drops it.
            def readable(self):
                if not self.receive and not self._initialized:
                    return True
                return base_dtp.readable(self)

    class Handler(base_handler):
        dtp_handler = Dtp

        def on_connect(self):
            with open(args.log, "a") as f:
                f.write("CONNECT\n")

        def ftp_PORT(self, line):
            if args.refuse_active:
                self.respond("500 Active mode is not allowed here.")
                return
            base_handler.ftp_PORT(self, line)

        def ftp_EPRT(self, line):
            if args.refuse_active:
                self.respond("500 Active mode is not allowed here.")
                return
            base_handler.ftp_EPRT(self, line)

    auth = DummyAuthorizer()
    auth.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    Handler.authorizer = auth
    Handler.passive_ports = None
    Handler.permit_foreign_addresses = False
    if args.tls:
        Handler.certfile, Handler.keyfile = args.tls
        Handler.tls_control_required = True
        Handler.tls_data_required = True
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.address[1], flush=True)
    sys.stdout.flush()
    server.serve_forever(timeout=0.2)


if __name__ == "__main__":
    main()
