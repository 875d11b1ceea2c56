#!/usr/bin/python3
"""A real SMTP server for the e-mail tests: aiosmtpd on 127.0.0.1, on a port the system picks.

Prints the port on the first line of its output once it listens. Every command it handles goes
to <out>/events (one line each), every accepted message to <out>/mail-<n> (the envelope's
recipients on the first line, then the data as received), which appears only once it is whole,
and the mail as Python's e-mail parser reads it to <out>/mail-<n>.parsed.
Refusals are set on the command line.
"""
import argparse
import asyncio
import email
import email.policy
import os
import sys

from aiosmtpd.smtp import SMTP


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--refuse-mail", default="")
    parser.add_argument("--refuse-rcpt", action="append", default=[])
    parser.add_argument("--refuse-data", default="")
    args = parser.parse_args()
    events = open(os.path.join(args.out, "events"), "a", buffering=1)
    count = [0]

    class Handler:
        async def handle_HELO(self, server, session, envelope, hostname):
            events.write("HELO " + hostname + "\n")
            session.host_name = hostname
            return "250 {}".format(server.hostname)

        async def handle_MAIL(self, server, session, envelope, address, options):
            events.write("MAIL " + address + "\n")
            if args.refuse_mail:
                return args.refuse_mail
            envelope.mail_from = address
            return "250 OK"

        async def handle_RCPT(self, server, session, envelope, address, options):
            events.write("RCPT " + address + "\n")
            if address in args.refuse_rcpt:
                return "550 no such user"
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_RSET(self, server, session, envelope):
            events.write("RSET\n")
            return "250 OK"

        async def handle_QUIT(self, server, session, envelope):
            events.write("QUIT\n")
            return "221 Bye"

        async def handle_DATA(self, server, session, envelope):
            events.write("DATA\n")
            if args.refuse_data:
                return args.refuse_data
            count[0] += 1
            # Written aside and renamed: a mail file is there only once it is whole, so a test
            # that waits for it to exist reads all of it.
            mail = os.path.join(args.out, "mail-%d" % count[0])
            with open(mail + ".part", "wb") as f:
                f.write((",".join(envelope.rcpt_tos) + "\n").encode())
                f.write(envelope.original_content)
            # The mail as a mail reader sees it, read by Python's own parser: the subject, the
            # body's type, charset and transfer encoding, then the body, decoded.
            with open(mail + ".parsed", "w", encoding="utf-8", newline="") as f:
                try:
                    parsed = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
                    f.write(str(parsed["Subject"]) + "\n")
                    f.write("%s %s %s\n" % (parsed.get_content_type(), parsed.get_content_charset(),
                                              parsed.get("Content-Transfer-Encoding", "")))
                    f.write(parsed.get_content())
                except Exception as error:  # a mail the parser cannot read: the test says why
                    f.write("unreadable: %r\n" % error)
            os.replace(mail + ".part", mail)
            return "250 Message accepted"

    async def serve():
        loop = asyncio.get_running_loop()
        server = await loop.create_server(lambda: SMTP(Handler(), hostname="sink.test"), "127.0.0.1", 0)
        print(server.sockets[0].getsockname()[1], flush=True)
        await server.serve_forever()

    asyncio.run(serve())


if __name__ == "__main__":
    sys.exit(main())
