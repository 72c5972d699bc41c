import ResourceProtocol;
import haxe.io.Bytes;

/**
	Checks the demo movie's protocol code (demo/movie/ResourceProtocol.hx) on the command line,
	run by the Haxe interpreter:

	  haxe -p demo/movie -p tests/movies --run ProtocolCheck
	      against bytes written down here from docs/protocol.md;
	  haxe -p demo/movie -p tests/movies --run ProtocolCheck PORT NAME[=FILE]...
	      against a launcher serving on 127.0.0.1:PORT: asks for each NAME and expects the bytes
	      of FILE, or a failed answer when no FILE is given.

	Prints what is wrong and ends with status 1 when anything is.
**/
class ProtocolCheck {
	static var failures = 0;

	static function main() {
		var args = Sys.args();
		if (args.length == 0)
			checkBytes();
		else
			checkServer(Std.parseInt(args[0]), args.slice(1));
		if (failures > 0) {
			Sys.println('$failures failed');
			Sys.exit(1);
		}
		Sys.println("ok");
	}

	static function expect(condition:Bool, what:String) {
		if (!condition) {
			failures++;
			Sys.println("FAILED: " + what);
		}
	}

	// ---- against written-down bytes ----

	// Answers as the server writes them (docs/protocol.md, "file answer").
	// File 1: params 1, -2, 2147483647, text "ui/welcome.txt", the 5 bytes "hello".
	static inline var ANSWER_HELLO = "ffcceecc280000000201000000feffffffffffff7f0e0075692f77656c636f6d652e74787400000500000068656c6c6f";
	// File 2: failed, 9 bytes of error page, the URL that was asked for.
	static inline var ANSWER_FAILED = "ffcceecc3c0000000202000000000000000000000000000001090000002400687474703a2f2f3132372e302e302e313a382f63646e2f6d697373696e672f782e64617400";
	// A packet of a command the server does not send: passed over.
	static inline var OTHER_COMMAND = "ffcceecc03000000090102";
	// File 3: text "été" in UTF-8, an empty file.
	static inline var ANSWER_EMPTY = "ffcceecc1a000000020300000000000000000000000500c3a974c3a9000000000000";
	static inline var SERVER_HELLO = "a53ce816";

	static function checkBytes() {
		// Requests.
		expect(ResourceProtocol.clientHello().toHex() == "5ac317e9", "client hello");
		expect(ResourceProtocol.getFile(1, -2, 0x7fffffff, "tag", "ui/a.png").toHex()
			== "ffcceecc1e0000000201000000feffffffffffff7f030074616700080075692f612e706e6700",
			"GetFile packet");
		expect(ResourceProtocol.setAddresses("/tmp/r", "http://x/").toHex()
			== "ffcceecc160000000106002f746d702f72000900687474703a2f2f782f00",
			"SetAddresses packet");
		var limit = ResourceProtocol.MAX_REQUEST_TEXT_BYTES;
		var refused = [
			{text: "", name: ""},
			{text: "", name: "n/" + repeat("a", limit - 1)},
			{text: repeat("t", limit + 1), name: "a"},
			// 64 two-byte characters: 64 characters but 128 bytes.
			{text: "", name: repeat("\u00e9", 64)},
		];
		for (c in refused)
			expect(throws(() -> ResourceProtocol.getFile(0, 0, 0, c.text, c.name)),
				'GetFile refuses text ${c.text.length} name ${c.name.length} characters');
		expect(ResourceProtocol.getFile(0, 0, 0, repeat("t", limit), repeat("n", limit)).length
			== 8 + 1 + 12 + 2 * (limit + 3),
			"GetFile takes 127 bytes of text and name");
		expect(throws(() -> ResourceProtocol.setAddresses(repeat("d", 128), "http://x/")),
			"SetAddresses refuses a long directory");

		// A stream of answers, however it is cut.
		var stream = Bytes.ofHex(SERVER_HELLO + ANSWER_HELLO + ANSWER_FAILED + OTHER_COMMAND + ANSWER_EMPTY);
		for (chunk in [stream.length, 1, 2, 3, 7, 13, 40]) {
			var protocol = new ResourceProtocol();
			var items = [];
			var pos = 0;
			while (pos < stream.length) {
				var n = Std.int(Math.min(chunk, stream.length - pos));
				protocol.feed(stream, pos, n);
				pos += n;
				var item;
				while ((item = protocol.next()) != null)
					items.push(item);
			}
			var where = 'chunks of $chunk bytes';
			expect(protocol.failure == null, '$where: ${protocol.failure}');
			expect(items.length == 4, '$where: ${items.length} items');
			if (items.length != 4)
				continue;
			expect(items[0].match(ServerHello), '$where: hello first');
			switch (items[1]) {
				case File(a):
					expect(a.param1 == 1 && a.param2 == -2 && a.param3 == 0x7fffffff, '$where: numbers');
					expect(a.text == "ui/welcome.txt" && !a.failed && a.size == 5, '$where: text, size');
					expect(a.content != null && a.content.toString() == "hello" && a.url == null, '$where: content');
				default:
					expect(false, '$where: first answer');
			}
			switch (items[2]) {
				case File(a):
					expect(a.param1 == 2 && a.text == "" && a.failed && a.size == 9, '$where: failed answer');
					expect(a.content == null && a.url == "http://127.0.0.1:8/cdn/missing/x.dat", '$where: url');
				default:
					expect(false, '$where: second answer');
			}
			switch (items[3]) {
				case File(a):
					expect(a.param1 == 3 && a.text == "\u00e9t\u00e9" && !a.failed && a.size == 0
						&& a.content != null && a.content.length == 0, '$where: empty file');
				default:
					expect(false, '$where: third answer');
			}
		}

		// A file larger than the buffer, arriving in pieces.
		var size = 70000;
		var content = Bytes.alloc(size);
		for (i in 0...size)
			content.set(i, (i * 7 + (i >> 8)) & 0xff);
		var head = Bytes.ofHex("ffcceecc" + le32(1 + 12 + 3 + 1 + 4 + size) + "02" + "070000000000000000000000" + "000000" + "00"
			+ le32(size));
		var protocol = new ResourceProtocol();
		protocol.feed(Bytes.ofHex(SERVER_HELLO));
		expect(protocol.next().match(ServerHello), "large: hello");
		protocol.feed(head);
		var pos = 0;
		var got = null;
		while (pos < size) {
			expect(protocol.next() == null, 'large: nothing before the end ($pos)');
			var n = Std.int(Math.min(1000, size - pos));
			protocol.feed(content, pos, n);
			pos += n;
		}
		switch (protocol.next()) {
			case File(a):
				got = a.content;
			default:
		}
		expect(got != null && got.compare(content) == 0, "large: content");

		// Streams that cannot be read.
		var broken = [
			{what: "wrong hello", hex: "a53ce817" + ANSWER_HELLO},
			{what: "no packet head", hex: SERVER_HELLO + "00" + ANSWER_HELLO},
			{what: "length 0", hex: SERVER_HELLO + "ffcceecc00000000"},
			{what: "length above 2^31", hex: SERVER_HELLO + "ffcceecc00000080"},
			{what: "size past the end", hex: SERVER_HELLO + "ffcceecc1a000000020300000000000000000000000500c3a974c3a9000001000000"},
			{what: "bytes behind the content", hex: SERVER_HELLO + "ffcceecc1b000000020300000000000000000000000500c3a974c3a900000000000000"},
			{what: "string without its 0 byte", hex: SERVER_HELLO + "ffcceecc1a000000020300000000000000000000000500c3a974c3a9010000000000"},
			{what: "failed flag 2", hex: SERVER_HELLO + "ffcceecc1d000000020300000000000000000000000500c3a974c3a90002" + "00000000" + "000000"},
			{what: "negative size", hex: SERVER_HELLO + "ffcceecc1a000000020300000000000000000000000500c3a974c3a90000ffffffff"},
		];
		for (c in broken) {
			var protocol = new ResourceProtocol();
			protocol.feed(Bytes.ofHex(c.hex));
			var files = 0;
			var item;
			while ((item = protocol.next()) != null)
				if (!item.match(ServerHello))
					files++;
			expect(protocol.failure != null && files == 0, c.what + ": not refused");
		}
	}

	static function le32(value:Int):String {
		var b = Bytes.alloc(4);
		b.setInt32(0, value);
		return b.toHex();
	}

	static function repeat(text:String, count:Int):String {
		var buf = new StringBuf();
		for (_ in 0...count)
			buf.add(text);
		return buf.toString();
	}

	static function throws(f:() -> Void):Bool {
		try {
			f();
		} catch (e:Dynamic) {
			return true;
		}
		return false;
	}

	// ---- against a launcher ----

	static function checkServer(port:Null<Int>, requests:Array<String>) {
		if (port == null || port <= 0 || port > 65535 || requests.length == 0) {
			Sys.println("usage: ProtocolCheck [PORT NAME[=FILE]...]");
			Sys.exit(2);
		}
		var socket = new sys.net.Socket();
		socket.setTimeout(30);
		socket.connect(new sys.net.Host("127.0.0.1"), port);
		var protocol = new ResourceProtocol();
		socket.output.write(ResourceProtocol.clientHello());
		socket.output.flush();
		var buffer = Bytes.alloc(65536);
		// Reads until the protocol gives an item; null when the connection ends first.
		function nextItem():Null<ServerItem> {
			while (true) {
				var item = protocol.next();
				if (item != null || protocol.failure != null)
					return item;
				var n = try socket.input.readBytes(buffer, 0, buffer.length) catch (e:Dynamic) 0;
				if (n <= 0)
					return null;
				protocol.feed(buffer, 0, n);
			}
		}
		var hello = nextItem();
		expect(hello != null && hello.match(ServerHello), 'server hello (${protocol.failure})');
		var expected = new Map<Int, {name:String, file:Null<String>}>();
		for (i in 0...requests.length) {
			var parts = requests[i].split("=");
			var name = parts[0];
			var file = parts.length > 1 ? parts.slice(1).join("=") : null;
			expected.set(i + 1, {name: name, file: file});
			// Answers are matched by the first number and the text.
			socket.output.write(ResourceProtocol.getFile(i + 1, 0, 0, name, name));
		}
		socket.output.flush();
		var left = requests.length;
		while (left > 0) {
			var item = nextItem();
			if (item == null) {
				expect(false, 'the connection ended with $left answers missing (${protocol.failure})');
				break;
			}
			switch (item) {
				case File(a):
					var request = expected.get(a.param1);
					if (request == null || a.text != request.name) {
						expect(false, 'an answer to nothing asked: ${a.param1} "${a.text}"');
						continue;
					}
					expected.remove(a.param1);
					left--;
					if (request.file == null) {
						expect(a.failed && a.url != null && a.url.indexOf(request.name) >= 0,
							'${request.name}: expected a failed answer');
						Sys.println('${request.name}: failed, ${a.url}');
					} else {
						var want = sys.io.File.getBytes(request.file);
						expect(!a.failed && a.size == want.length && a.content.compare(want) == 0,
							'${request.name}: content differs from ${request.file}');
						Sys.println('${request.name}: ${a.size} bytes');
					}
				case ServerHello:
					expect(false, "a second server hello");
			}
		}
		socket.close();
	}
}
