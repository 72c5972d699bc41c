import flash.display.Sprite;
import flash.events.MouseEvent;
import flash.text.TextField;

/**
	The colours of a button: face, face under the mouse, face while pressed, border, text.
**/
typedef ButtonLook = {
	face:Int,
	hover:Int,
	pressed:Int,
	border:Int,
	text:Int,
}

/**
	A rounded button with a text label that lights up under the mouse and calls its action when
	clicked.
**/
class Button extends Sprite {
	public var buttonWidth(default, null):Float;
	public var buttonHeight(default, null):Float;

	var look:ButtonLook;
	var label:TextField;
	var over = false;
	var pressed = false;

	public function new(text:String, look:ButtonLook, fontSize:Int, action:Void->Void) {
		super();
		this.look = look;
		label = Ui.label(text, fontSize, look.text, true);
		addChild(label);
		buttonMode = true;
		useHandCursor = true;
		mouseChildren = false;
		addEventListener(MouseEvent.ROLL_OVER, function(_) {
			over = true;
			draw();
		});
		addEventListener(MouseEvent.ROLL_OUT, function(_) {
			over = false;
			pressed = false;
			draw();
		});
		addEventListener(MouseEvent.MOUSE_DOWN, function(_) {
			pressed = true;
			draw();
		});
		addEventListener(MouseEvent.MOUSE_UP, function(_) {
			pressed = false;
			draw();
		});
		addEventListener(MouseEvent.CLICK, function(_) action());
		setSize(label.width + 28, label.height + 14);
	}

	/** The width the label needs with its padding. **/
	public function naturalWidth():Float {
		return label.width + 28;
	}

	public function setSize(width:Float, height:Float) {
		buttonWidth = width;
		buttonHeight = height;
		draw();
	}

	function draw() {
		var g = graphics;
		g.clear();
		Ui.roundedBorder(g, 0, 0, buttonWidth, buttonHeight, 6, 1.5, look.border);
		var corner = Ui.insideRadius(6, 1.5);
		g.beginFill(pressed ? look.pressed : over ? look.hover : look.face);
		g.drawRoundRect(1.5, 1.5, buttonWidth - 3, buttonHeight - 3, corner, corner);
		g.endFill();
		label.x = Math.round((buttonWidth - label.width) / 2);
		label.y = Math.round((buttonHeight - label.height) / 2) + (pressed ? 1 : 0);
	}
}
