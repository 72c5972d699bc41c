import haxe.io.Bytes;
import haxe.io.BytesBuffer;

/**
	A decoded answer to GetFile (command 2).
**/
class FileAnswer {
	public var param1:Int;
	public var param2:Int;
	public var param3:Int;
	public var text:String;
	public var failed:Bool;

	/** The file's size; when failed, the size of what the content server sent instead. **/
	public var size:Int;

	/** The file's bytes, exactly as the content server publishes them, when not failed. **/
	public var content:Null<Bytes>;

	/** The URL the launcher asked the content server for, when failed. **/
	public var url:Null<String>;

	public function new(param1:Int, param2:Int, param3:Int, text:String, failed:Bool, size:Int,
			content:Null<Bytes>, url:Null<String>) {
		this.param1 = param1;
		this.param2 = param2;
		this.param3 = param3;
		this.text = text;
		this.failed = failed;
		this.size = size;
		this.content = content;
		this.url = url;
	}
}

/**
	What the launcher's resource server sent, in the order it arrived.
**/
enum ServerItem {
	ServerHello;
	File(answer:FileAnswer);
}

/**
	The launcher's local resource server protocol (docs/protocol.md), without any player API, so
	that the movie and a check run by `haxe --interp` share it.

	Sending: write `clientHello()` on its own, wait until `next()` has given `ServerHello`, then
	write packets from `getFile()` (or `setAddresses()` first, when the game needs it).

	Receiving: `feed()` the bytes as they come, then take items with `next()` until it gives
	null. After a protocol error `next()` gives null for good and `failure` tells what was wrong;
	the connection is then of no further use.
**/
class ResourceProtocol {
	public static inline var COMMAND_SET_ADDRESSES = 1;
	public static inline var COMMAND_GET_FILE = 2;

	/** A GetFile request's text and name may hold at most this many UTF-8 bytes. **/
	public static inline var MAX_REQUEST_TEXT_BYTES = 127;

	/** SetAddresses' texts may hold at most this many UTF-16 units. **/
	public static inline var MAX_ADDRESS_UNITS = 127;

	/** Packets larger than this are taken for garbage rather than buffered. **/
	public static inline var MAX_PACKET_BYTES = 64 * 1024 * 1024;

	static inline var HEAD_BYTES = 8;

	// The product constants, as their bytes travel. The packet head is the u32 0xCCEECCFF.
	static final CLIENT_HELLO = [0x5a, 0xc3, 0x17, 0xe9];
	static final SERVER_HELLO = [0xa5, 0x3c, 0xe8, 0x16];
	static final PACKET_HEAD = [0xff, 0xcc, 0xee, 0xcc];

	/** Why the stream could not be read, once it could not. **/
	public var failure(default, null):Null<String> = null;

	// Bytes received and not yet decoded: buffer[start...end].
	var buffer:Bytes;
	var start = 0;
	var end = 0;
	var helloRead = false;

	public function new() {
		buffer = Bytes.alloc(4096);
	}

	/** The 4 bytes that open a connection; send them alone. **/
	public static function clientHello():Bytes {
		return ofList(CLIENT_HELLO);
	}

	/**
		A GetFile request for the resource `name` (a relative path with "/" separators). The three
		numbers and the text come back untouched in the answer. Throws a text when the text or the
		name does not fit 127 bytes, or the name is empty: the server would never answer.
	**/
	public static function getFile(param1:Int, param2:Int, param3:Int, text:String, name:String):Bytes {
		var textBytes = Bytes.ofString(text);
		var nameBytes = Bytes.ofString(name);
		if (textBytes.length > MAX_REQUEST_TEXT_BYTES)
			throw 'the request text is longer than $MAX_REQUEST_TEXT_BYTES bytes';
		if (nameBytes.length == 0 || nameBytes.length > MAX_REQUEST_TEXT_BYTES)
			throw 'the resource name "$name" is empty or longer than $MAX_REQUEST_TEXT_BYTES bytes';
		var payload = new BytesBuffer();
		addInt32(payload, param1);
		addInt32(payload, param2);
		addInt32(payload, param3);
		addString(payload, textBytes);
		addString(payload, nameBytes);
		return packet(COMMAND_GET_FILE, payload.getBytes());
	}

	/**
		A SetAddresses request: the folder that caches the files (inside the launcher's resource
		directory) and the content server's base URL. Throws a text when either is too long.
	**/
	public static function setAddresses(localDirectory:String, contentBase:String):Bytes {
		for (text in [localDirectory, contentBase])
			if (utf16Units(text) > MAX_ADDRESS_UNITS)
				throw 'the address "$text" is longer than $MAX_ADDRESS_UNITS characters';
		var payload = new BytesBuffer();
		addString(payload, Bytes.ofString(localDirectory));
		addString(payload, Bytes.ofString(contentBase));
		return packet(COMMAND_SET_ADDRESSES, payload.getBytes());
	}

	/** Takes len bytes of data from pos (all of it by default). **/
	public function feed(data:Bytes, pos = 0, len = -1):Void {
		if (len < 0)
			len = data.length - pos;
		if (end + len > buffer.length) {
			var live = end - start;
			var capacity = buffer.length;
			while (capacity < live + len)
				capacity *= 2;
			var moved = Bytes.alloc(capacity);
			moved.blit(0, buffer, start, live);
			buffer = moved;
			start = 0;
			end = live;
		}
		buffer.blit(end, data, pos, len);
		end += len;
	}

	/** The next complete item, or null when more bytes are needed or the stream failed. **/
	public function next():Null<ServerItem> {
		while (failure == null) {
			if (!helloRead) {
				if (end - start < SERVER_HELLO.length)
					return null;
				if (!matches(SERVER_HELLO))
					return fail("the server's hello is wrong");
				start += SERVER_HELLO.length;
				helloRead = true;
				return ServerHello;
			}
			if (end - start < HEAD_BYTES)
				return null;
			if (!matches(PACKET_HEAD))
				return fail("a packet does not begin with the packet head");
			var length = buffer.getInt32(start + 4);
			// Read as signed: a length at or above 2^31 is negative here.
			if (length < 1 || length > MAX_PACKET_BYTES)
				return fail('a packet has the length $length');
			if (end - start - HEAD_BYTES < length)
				return null;
			var command = buffer.get(start + HEAD_BYTES);
			var payload = start + HEAD_BYTES + 1;
			start += HEAD_BYTES + length;
			if (start == end) {
				start = 0;
				end = 0;
			}
			if (command == COMMAND_GET_FILE) {
				var answer = parseFileAnswer(buffer, payload, length - 1);
				return answer != null ? File(answer) : fail("a file answer is malformed");
			}
			// The server sends no other command; anything else is passed over.
		}
		return null;
	}

	/** Decodes a file answer's payload (the bytes after the command); null when it is malformed. **/
	public static function parseFileAnswer(bytes:Bytes, pos:Int, len:Int):Null<FileAnswer> {
		var reader = new FieldReader(bytes, pos, len);
		var param1 = reader.int32();
		var param2 = reader.int32();
		var param3 = reader.int32();
		var text = reader.string();
		var failed = reader.byte();
		var size = reader.int32();
		if (param1 == null || param2 == null || param3 == null || text == null || failed == null
			|| size == null || size < 0 || failed > 1)
			return null;
		var content:Null<Bytes> = null;
		var url:Null<String> = null;
		if (failed == 0) {
			content = reader.bytes(size);
			if (content == null)
				return null;
		} else {
			url = reader.string();
			if (url == null)
				return null;
		}
		if (!reader.atEnd())
			return null;
		return new FileAnswer(param1, param2, param3, text, failed == 1, size, content, url);
	}

	function matches(expected:Array<Int>):Bool {
		for (i in 0...expected.length)
			if (buffer.get(start + i) != expected[i])
				return false;
		return true;
	}

	function fail(why:String):Null<ServerItem> {
		failure = why;
		return null;
	}

	static function packet(command:Int, payload:Bytes):Bytes {
		var out = new BytesBuffer();
		for (b in PACKET_HEAD)
			out.addByte(b);
		addInt32(out, payload.length + 1);
		out.addByte(command);
		out.add(payload);
		return out.getBytes();
	}

	static function addInt32(out:BytesBuffer, value:Int):Void {
		out.addByte(value & 0xff);
		out.addByte((value >> 8) & 0xff);
		out.addByte((value >> 16) & 0xff);
		out.addByte((value >>> 24) & 0xff);
	}

	// A protocol string: u16 byte count, the bytes, a 0 byte that is not counted.
	static function addString(out:BytesBuffer, text:Bytes):Void {
		out.addByte(text.length & 0xff);
		out.addByte((text.length >> 8) & 0xff);
		out.add(text);
		out.addByte(0);
	}

	static function ofList(bytes:Array<Int>):Bytes {
		var result = Bytes.alloc(bytes.length);
		for (i in 0...bytes.length)
			result.set(i, bytes[i]);
		return result;
	}

	// UTF-16 units of a text: characters outside the Basic Multilingual Plane take two.
	static function utf16Units(text:String):Int {
		var units = 0;
		var bytes = Bytes.ofString(text);
		for (i in 0...bytes.length) {
			var b = bytes.get(i);
			if (b & 0xc0 != 0x80)
				units += b >= 0xf0 ? 2 : 1;
		}
		return units;
	}
}

/**
	Reads the fields of a payload; each read gives null once it would run past the end.
**/
private class FieldReader {
	var data:Bytes;
	var pos:Int;
	var end:Int;

	public function new(bytes:Bytes, pos:Int, len:Int) {
		this.data = bytes;
		this.pos = pos;
		this.end = pos + len;
	}

	public function atEnd():Bool {
		return pos == end;
	}

	public function byte():Null<Int> {
		if (end - pos < 1)
			return null;
		return data.get(pos++);
	}

	public function int32():Null<Int> {
		if (end - pos < 4)
			return null;
		var value = data.getInt32(pos);
		pos += 4;
		return value;
	}

	public function bytes(count:Int):Null<Bytes> {
		if (count < 0 || end - pos < count)
			return null;
		var result = data.sub(pos, count);
		pos += count;
		return result;
	}

	// A protocol string; its 0 byte must be there.
	public function string():Null<String> {
		if (end - pos < 2)
			return null;
		var count = data.getUInt16(pos);
		if (end - pos < 3 + count || data.get(pos + 2 + count) != 0)
			return null;
		var text = try data.getString(pos + 2, count) catch (e:Dynamic) null;
		pos += 3 + count;
		return text;
	}
}
