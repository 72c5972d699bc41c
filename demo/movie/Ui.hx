import flash.display.Graphics;
import flash.text.TextField;
import flash.text.TextFieldAutoSize;
import flash.text.TextFormat;

/**
	Text fields drawn with the player's device font (no embedded fonts).
**/
class Ui {
	public static inline var FONT = "_sans";

	/** A one-line label that takes the width of its text. **/
	public static function label(text:String, size:Int, color:Int, bold = false):TextField {
		var field = base(size, color, bold);
		field.autoSize = TextFieldAutoSize.LEFT;
		field.text = text;
		return field;
	}

	/** A block of text that wraps at the width it is given; set its htmlText or text. **/
	public static function block(size:Int, color:Int):TextField {
		var field = base(size, color, false);
		field.multiline = true;
		field.wordWrap = true;
		return field;
	}

	/**
		A rounded border of the given thickness as a filled ring; the inside stays open for a fill
		of its own. (A stroked outline leaves stray dots at its start in some renderers.)
	**/
	public static function roundedBorder(g:Graphics, x:Float, y:Float, width:Float, height:Float,
			radius:Float, thickness:Float, color:Int) {
		g.beginFill(color);
		g.drawRoundRect(x, y, width, height, 2 * radius, 2 * radius);
		var inner = Math.max(0, radius - thickness);
		g.drawRoundRect(x + thickness, y + thickness, width - 2 * thickness, height - 2 * thickness,
			2 * inner, 2 * inner);
		g.endFill();
	}

	/** The inside of roundedBorder(): where a fill of the same corners goes. **/
	public static function insideRadius(radius:Float, thickness:Float):Float {
		return 2 * Math.max(0, radius - thickness);
	}

	/** The text for htmlText: markup characters written as entities. **/
	public static function escape(text:String):String {
		return StringTools.htmlEscape(text, true);
	}

	/** A run of text in a colour, for htmlText. **/
	public static function coloured(text:String, color:Int):String {
		return '<font color="#' + StringTools.hex(color, 6) + '">' + escape(text) + "</font>";
	}

	static function base(size:Int, color:Int, bold:Bool):TextField {
		var field = new TextField();
		field.defaultTextFormat = new TextFormat(FONT, size, color, bold);
		field.selectable = false;
		field.mouseEnabled = false;
		return field;
	}
}
