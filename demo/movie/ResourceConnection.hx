import ResourceProtocol;
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.events.ProgressEvent;
import flash.events.SecurityErrorEvent;
import flash.net.Socket;
import flash.utils.ByteArray;
import haxe.io.Bytes;

/**
	A connection to the launcher's resource server on 127.0.0.1: a player socket speaking
	ResourceProtocol. Set the handlers, then connect(). The client hello goes out on its own as
	soon as the socket is open; requests are sent once `onHello` has been called.
**/
class ResourceConnection {
	public var onConnected:Void->Void = function() {};
	public var onHello:Void->Void = function() {};
	public var onFile:FileAnswer->Void = function(_) {};
	/** The total of bytes received so far. **/
	public var onReceived:Int->Void = function(_) {};
	/** What went wrong; the connection is closed afterwards. **/
	public var onError:String->Void = function(_) {};
	/** The launcher closed the connection. **/
	public var onClosed:Void->Void = function() {};

	public var port(default, null):Int;

	var socket:Null<Socket>;
	var protocol = new ResourceProtocol();
	var received = 0;

	public function new() {}

	public function connect(port:Int) {
		this.port = port;
		var socket = new Socket();
		this.socket = socket;
		socket.addEventListener(Event.CONNECT, function(_) {
			onConnected();
			send(ResourceProtocol.clientHello());
		});
		socket.addEventListener(ProgressEvent.SOCKET_DATA, function(_) readAvailable());
		socket.addEventListener(Event.CLOSE, function(_) {
			this.socket = null;
			onClosed();
		});
		socket.addEventListener(IOErrorEvent.IO_ERROR, function(e:IOErrorEvent) {
			fail('cannot reach 127.0.0.1:$port (${e.text})');
		});
		socket.addEventListener(SecurityErrorEvent.SECURITY_ERROR, function(e:SecurityErrorEvent) {
			fail('the player does not let the movie connect to 127.0.0.1:$port (${e.text})');
		});
		try {
			socket.connect("127.0.0.1", port);
		} catch (e:Dynamic) {
			fail('cannot connect to 127.0.0.1:$port ($e)');
		}
	}

	/** Asks for a resource; the answer comes to onFile with the same number and text. **/
	public function getFile(number:Int, text:String, name:String) {
		send(ResourceProtocol.getFile(number, 0, 0, text, name));
	}

	public function close() {
		var socket = this.socket;
		this.socket = null;
		if (socket != null && socket.connected)
			socket.close();
	}

	function send(bytes:Bytes) {
		if (socket == null)
			return;
		try {
			socket.writeBytes(bytes.getData(), 0, bytes.length);
			socket.flush();
		} catch (e:Dynamic) {
			fail('cannot send to the launcher ($e)');
		}
	}

	function readAvailable() {
		if (socket == null)
			return;
		var data = new ByteArray();
		socket.readBytes(data, 0, socket.bytesAvailable);
		if (data.length == 0)
			return;
		received += data.length;
		onReceived(received);
		protocol.feed(Bytes.ofData(data));
		var item;
		while ((item = protocol.next()) != null) {
			switch (item) {
				case ServerHello:
					onHello();
				case File(answer):
					onFile(answer);
			}
		}
		if (protocol.failure != null)
			fail("the launcher's answer cannot be read: " + protocol.failure);
	}

	function fail(what:String) {
		close();
		onError(what);
	}
}
